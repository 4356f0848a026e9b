// dotweaver params: the parameter set as the host sees it after parameter
// setup, as a table or as JSON. Everything shown comes from the module's own
// definitions.

#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "dotweaver/verbs/Cli.h"

namespace dwcli {

namespace {

// Keys in the order they are written: position, disk_id, label, type, ...
using json = nlohmann::ordered_json;

// PF_Fixed holds 16 fraction bits, so 65536 stands for 1.0: an angle of -30 degrees is stored as
// -1966080 and comes back as -30.0.
double FromFixed(PF_Fixed v) { return static_cast<double>(v) / 65536.0; }

// Whole numbers as JSON integers, others as floating point.
json Number(double v) {
    // The bound lies just under 2^53, so a double holds the whole numbers below it exactly and the
    // cast cannot overflow. 30.0 becomes 30 and 22.5 stays as it is; NaN and infinities fail the
    // first test and go on as doubles.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.0e15) {
        return json(static_cast<long long>(v));
    }
    return json(v);
}

// Uses the stream's default format, six significant digits without trailing zeros, so 45.0 prints
// as 45.
std::string Num(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

// Writes four keys for every parameter, then those that fit its type. A type without a case below,
// such as a group marker, ends with the four common keys.
json ParamJson(int position, const runner::HostParam &p) {
    const PF_ParamDef &d = p.declared;
    json o;
    o["position"] = position;
    // The input layer gets a null id, where the table shows "-".
    o["disk_id"] = p.is_input_layer ? json(nullptr) : json(d.uu.id);
    o["label"] = p.Label();
    o["type"] = runner::ParamTypeName(d.param_type);
    switch (d.param_type) {
    case PF_Param_SLIDER:
        o["valid_min"] = d.u.sd.valid_min;
        o["valid_max"] = d.u.sd.valid_max;
        o["slider_min"] = d.u.sd.slider_min;
        o["slider_max"] = d.u.sd.slider_max;
        o["default"] = d.u.sd.dephault;
        break;
    case PF_Param_POPUP:
        // The default counts from 1 while the JSON array counts from 0, so a default of 2 means
        // the second entry, choices[1].
        o["default"] = d.u.pd.dephault;
        o["choices"] = p.choices;
        break;
    case PF_Param_CHECKBOX:
        // Any nonzero default is written as 1.
        o["default"] = d.u.bd.dephault ? 1 : 0;
        break;
    case PF_Param_ANGLE:
        o["default"] = Number(FromFixed(d.u.ad.dephault));
        break;
    case PF_Param_POINT:
        o["default"] = json::array({Number(FromFixed(d.u.td.x_dephault)),
                                    Number(FromFixed(d.u.td.y_dephault))});
        break;
    case PF_Param_COLOR:
        o["default"] = json::array({d.u.cd.dephault.red, d.u.cd.dephault.green,
                                    d.u.cd.dephault.blue});
        break;
    default:
        break;
    }
    return o;
}

// One line of the table: the details column.
std::string Details(const runner::HostParam &p) {
    const PF_ParamDef &d = p.declared;
    std::ostringstream s;
    switch (d.param_type) {
    case PF_Param_SLIDER:
        s << "valid " << d.u.sd.valid_min << ".." << d.u.sd.valid_max << ", slider "
          << d.u.sd.slider_min << ".." << d.u.sd.slider_max << ", default " << d.u.sd.dephault;
        break;
    case PF_Param_POPUP: {
        s << "default " << d.u.pd.dephault;
        int def = d.u.pd.dephault;
        // A default outside 1..size is printed as a bare number, which keeps the lookup below
        // inside the list.
        if (def >= 1 && def <= static_cast<int>(p.choices.size())) {
            s << " (" << p.choices[def - 1] << ")";
        }
        s << ", choices";
        for (size_t i = 0; i < p.choices.size(); ++i) {
            s << (i ? ", " : " ") << i + 1 << " " << p.choices[i];
        }
        break;
    }
    case PF_Param_CHECKBOX:
        s << "default " << (d.u.bd.dephault ? "on" : "off");
        break;
    case PF_Param_ANGLE:
        s << "default " << Num(FromFixed(d.u.ad.dephault)) << " degrees";
        break;
    case PF_Param_POINT:
        s << "default (" << Num(FromFixed(d.u.td.x_dephault)) << ", "
          << Num(FromFixed(d.u.td.y_dephault)) << ") pixels";
        break;
    case PF_Param_COLOR:
        // The channels are one-byte values, which a stream would print as characters without the
        // int().
        s << "default (" << int(d.u.cd.dephault.red) << ", " << int(d.u.cd.dephault.green)
          << ", " << int(d.u.cd.dephault.blue) << ")";
        break;
    default:
        break;
    }
    return s.str();
}

// Follows the group markers with a stack of open group names, whose depth gives the indent. A
// start row is printed before its name is pushed and an end row after its name is popped, so both
// line up at one depth with the members two spaces further in.
void PrintTable(const runner::ParamSet &set) {
    std::cout << "pos  disk id  type         label                           details\n";
    std::vector<std::string> groups;  // names of the open groups
    for (int pos = 0; pos < set.size(); ++pos) {
        const runner::HostParam &p = set[pos];
        const PF_ParamType type = p.declared.param_type;
        std::string label = p.Label();
        if (type == PF_Param_GROUP_END) {
            // An end marker is labelled from the stack, so it shows the name of the group it
            // closes. One without an open group gets a plain label, and the stack is left alone.
            label = groups.empty() ? "end of group" : "end of \"" + groups.back() + "\"";
            if (!groups.empty()) groups.pop_back();
        }
        std::string indent(2 * groups.size(), ' ');
        std::string id = p.is_input_layer ? "-" : std::to_string(p.DiskIdOf());
        char head[64];
        std::snprintf(head, sizeof(head), "%3d  %7s  %-11s  ", pos, id.c_str(),
                      runner::ParamTypeName(type));
        std::string shown = indent + label;
        std::string details = Details(p);
        if (!details.empty()) {
            // Pads only when details follow, to keep rows free of trailing spaces. A label longer
            // than 30 characters pushes its details to the right and is not cut.
            if (shown.size() < 30) shown.resize(30, ' ');
            shown += "  " + details;
        }
        std::cout << head << shown << '\n';
        // Pushed after the row is printed, so the indent starts with the next row.
        if (type == PF_Param_GROUP_START) groups.push_back(label);
    }
}

}  // namespace

void AddParamsVerb(CLI::App &app, const Context &ctx) {
    CLI::App *verb = app.add_subcommand(
        "params", "Print the parameter set as the host sees it after parameter setup");
    auto choice = std::make_shared<PluginChoice>();
    auto as_json = std::make_shared<bool>(false);
    AddPluginOption(verb, choice.get());
    verb->add_flag("--json", *as_json, "Print a JSON array, one object per parameter");
    verb->callback([&ctx, choice, as_json] {
        std::unique_ptr<runner::Host> host = StartPlugin(ctx, *choice);
        // A reference tied to the host, which this callback owns; `host` has to stay alive until
        // the printing is done.
        const runner::ParamSet &set = host->params();
        if (*as_json) {
            json all = json::array();
            for (int pos = 0; pos < set.size(); ++pos) all.push_back(ParamJson(pos, set[pos]));
            std::cout << all.dump(2) << '\n';
        } else {
            PrintTable(set);
        }
    });
}

}  // namespace dwcli
