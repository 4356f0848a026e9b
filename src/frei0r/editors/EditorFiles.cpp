// Writes the video editors' descriptions of the frei0r filter from the
// control table, at build time:
//   editor-files kdenlive FILE   Kdenlive's effect description (XML)
//   editor-files shotcut DIR     Shotcut's meta.qml, ui.qml and icon.svg
// Every value control appears in its own units (ParamScale.h), with the
// plug-in's defaults; numbers are keyframable.
//
// Kdenlive names each property by the filter's parameter name (the control's
// label). Shotcut's presets keep only property names without spaces or
// commas, so its panel names each property by the parameter's index ("2" for
// Cell Size), which the filter accepts as well; a project saved with the
// label names is taken over on opening (the panel moves each value, keyframes
// included, to the index name).
//
// Shown numbers: both editors store a number as the shown value divided by
// the control's scale, written with six significant digits ("0.333333" for
// Contrast 100), and both cut a whole-number field's value towards zero
// (99.9999 shows as 99) where the filter rounds it to the nearest step.
// Kdenlive's sliders therefore show one decimal (a field that rounds); the
// Shotcut panel rounds the value it reads as the filter does.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "controls/ValueText.h"
#include "plugin/ParamTable.h"
#include "frei0r/FilterParams.h"
#include "frei0r/ParamScale.h"

namespace {

using dwfrei0r::ParamFromUnits;
using dwfrei0r::ScaleOf;

std::vector<std::string> Choices(const ControlDef &spec) {
    return dwcore::valuetext::SplitChoices(spec.choices);
}

std::string Xml(const std::string &s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Single-quoted JavaScript string.
std::string Js(const std::string &s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    return out + "'";
}

// Shortest text that reads back as the same double.
std::string Num(double v) {
    char buf[64];
    for (int digits = 6; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    return buf;
}

std::string Hex(const ControlDef &s, const char *prefix, bool alpha) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s%02x%02x%02x%s", prefix, s.red, s.green, s.blue,
                  alpha ? "ff" : "");
    return buf;
}

// The filter's parameter index for a control (component 0), or for a point's
// x (1) or y (2) carried as a plain number, as text: the property name the
// Shotcut panel uses.
std::string ParamIndex(int position, int component) {
    for (int i = 1; i < dwfrei0r::FilterParamCount(); ++i) {
        if (dwfrei0r::FilterParamPosition(i) == position && dwfrei0r::FilterParamComponent(i) == component) {
            return std::to_string(i);
        }
    }
    std::cerr << "editor-files: no parameter for control " << position << "\n";
    std::exit(1);
}

bool IsNumber(const ControlDef &s) { return s.type == PF_Param_SLIDER || s.type == PF_Param_ANGLE; }

// The numeric controls' shown ranges and defaults.
double MinShown(const ControlDef &s) { return s.type == PF_Param_ANGLE ? -180.0 : s.valid_min; }
double MaxShown(const ControlDef &s) { return s.type == PF_Param_ANGLE ? 180.0 : s.valid_max; }
double DefaultShown(const ControlDef &s) { return s.dephault; }

// The gradient points as plain numbers: parameter name, label, default
// fraction.
struct PointPart {
    std::string name, label;
    double dephault;
    int component;  // 1 x, 2 y
};

std::vector<PointPart> PointParts(const ControlDef &s) {
    const std::string base = s.label;
    // Gradient End's default is the frame's corner (the filter's own
    // default), Gradient Start's the top-left corner.
    const double d = s.position == kPosGradientEnd ? 1.0 : 0.0;
    return {{base + " Fraction X", base + " X", d, 1}, {base + " Fraction Y", base + " Y", d, 2}};
}

constexpr double kPercent = 100.0;

// Writes through a temporary file in the same folder, so that a failed run
// leaves no half-written file.
bool WriteFile(const std::string &path, const std::string &text) {
    const std::string temp = path + ".tmp";
    {
        std::ofstream f(temp, std::ios::binary);
        f << text;
        f.close();
        if (!f) {
            std::cerr << "editor-files: cannot write " << temp << "\n";
            std::remove(temp.c_str());
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::cerr << "editor-files: cannot write " << path << ": " << ec.message() << "\n";
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

bool WriteKdenlive(const std::string &path) {
    std::ostringstream x;
    x << "<?xml version=\"1.0\"?>\n<!DOCTYPE kpartgui>\n"
         "<!-- Made at build time from the control table; do not edit. -->\n"
         "<effect tag=\"frei0r.dotweaver\" id=\"frei0r.dotweaver\" type=\"video\">\n"
         "    <name>Halftone (Dotweaver)</name>\n"
         "    <description>Halftone screen of dots, lines or shapes: newsprint, comic, "
         "B&amp;W, RGB or CMYK print, with gradient, texture and mixed shapes</description>\n"
         "    <author>Dotweaver</author>\n";
    std::vector<std::string> groups;  // the open groups, outermost first
    for (const ControlDef &s : kControls) {
        const std::string name = Xml(s.label);
        if (s.type == PF_Param_GROUP_START) groups.push_back(s.label);
        if (s.type == PF_Param_GROUP_END && !groups.empty()) groups.pop_back();
        // Kdenlive shows no group headings: a grouped control says where it
        // belongs, and the mixed shapes that they override Shape.
        std::string comment;
        for (const std::string &g : groups) comment += (comment.empty() ? "" : " > ") + g;
        if (!groups.empty() && groups.back() == "Mixed Shape") {
            comment += ": a repeating mix of up to five shapes. Any slot other than None "
                       "overrides Shape; the slots set to None are left out.";
        } else if (!comment.empty()) {
            comment += ".";
        }
        const std::string comment_xml =
            comment.empty() ? "" : "        <comment>" + Xml(comment) + "</comment>\n";
        switch (s.type) {
        case PF_Param_POPUP: {
            const std::vector<std::string> names = Choices(s);
            std::string list, display;
            for (const std::string &n : names) {
                list += (list.empty() ? "" : ";") + Xml(n);
                display += (display.empty() ? "" : ",") + Xml(n);
            }
            x << "    <parameter type=\"list\" name=\"" << name << "\" default=\""
              << Xml(names.at(static_cast<size_t>(s.dephault - 1))) << "\" paramlist=\"" << list
              << "\">\n        <paramlistdisplay>" << display
              << "</paramlistdisplay>\n        <name>" << name << "</name>\n" << comment_xml
              << "    </parameter>\n";
            break;
        }
        case PF_Param_CHECKBOX:
            x << "    <parameter type=\"bool\" name=\"" << name << "\" default=\"0\">\n"
              << "        <name>" << name << "</name>\n" << comment_xml << "    </parameter>\n";
            break;
        case PF_Param_COLOR:
            x << "    <parameter type=\"color\" name=\"" << name << "\" default=\""
              << Hex(s, "0x", true) << "\">\n        <name>" << name << "</name>\n"
              << comment_xml << "    </parameter>\n";
            break;
        case PF_Param_SLIDER:
        case PF_Param_ANGLE:
            x << "    <parameter type=\"animated\" name=\"" << name << "\" default=\""
              << Num(ParamFromUnits(s, DefaultShown(s))) << "\" min=\"" << Num(MinShown(s))
              << "\" max=\"" << Num(MaxShown(s)) << "\" factor=\"" << Num(ScaleOf(s).scale)
              << "\" decimals=\"1\" suffix=\"" << Xml(UnitOf(s)) << "\">\n        <name>" << name
              << "</name>\n" << comment_xml << "    </parameter>\n";
            break;
        case PF_Param_POINT:
            for (const PointPart &p : PointParts(s)) {
                x << "    <parameter type=\"animated\" name=\"" << Xml(p.name) << "\" default=\""
                  << Num(p.dephault) << "\" min=\"" << Num(dwfrei0r::kPointFractionMin * kPercent)
                  << "\" max=\"" << Num(dwfrei0r::kPointFractionMax * kPercent) << "\" factor=\""
                  << Num(kPercent) << "\" decimals=\"2\" suffix=\" %\">\n        <name>"
                  << Xml(p.label) << "</name>\n"
                  << "        <comment>" << (p.name.back() == 'X' ? "Across" : "Down")
                  << " the frame, in percent of its " << (p.name.back() == 'X' ? "width" : "height")
                  << ". " << Xml(comment) << "</comment>\n    </parameter>\n";
            }
            break;
        default: break;
        }
    }
    x << "</effect>\n";
    return WriteFile(path, x.str());
}

// ------------------------------------------------------------------ Shotcut

// One keyframable number of the Shotcut panel: `property` is the filter's
// parameter index, `legacy` the name projects saved before held it under.
struct ShotcutNumber {
    std::string property, legacy, label, id, suffix;
    double scale, min, max, dephault;  // shown units; dephault shown
    int decimals;
};

std::string Id(const std::string &label) {
    std::string id = "c";
    for (char c : label) {
        if (std::isalnum(static_cast<unsigned char>(c))) id += c;
    }
    return id;
}

std::vector<ShotcutNumber> ShotcutNumbers() {
    std::vector<ShotcutNumber> numbers;
    for (const ControlDef &s : kControls) {
        if (IsNumber(s)) {
            numbers.push_back({ParamIndex(s.position, 0), s.label, s.label, Id(s.label), UnitOf(s),
                               ScaleOf(s).scale,
                               MinShown(s), MaxShown(s), DefaultShown(s),
                               s.type == PF_Param_ANGLE ? 1 : 0});
        } else if (s.type == PF_Param_POINT) {
            for (const PointPart &p : PointParts(s)) {
                numbers.push_back({ParamIndex(s.position, p.component), p.name, p.label, Id(p.name),
                                   " %", kPercent,
                                   dwfrei0r::kPointFractionMin * kPercent,
                                   dwfrei0r::kPointFractionMax * kPercent, p.dephault * kPercent, 1});
            }
        }
    }
    return numbers;
}

const ShotcutNumber *NumberOf(const std::vector<ShotcutNumber> &numbers, const std::string &legacy) {
    for (const ShotcutNumber &n : numbers) {
        if (n.legacy == legacy) return &n;
    }
    return nullptr;
}

// Text of a Qt button or menu item: "&" marks a keyboard accelerator there,
// "&&" shows an "&".
std::string Mnemonic(const std::string &s) {
    std::string out;
    for (char c : s) out += c == '&' ? std::string("&&") : std::string(1, c);
    return out;
}

bool WriteShotcutMeta(const std::string &path) {
    std::ostringstream q;
    q << "// Made at build time from the control table; do not edit.\n"
         "import QtQuick 2.0\nimport org.shotcut.qml 1.0\n\nMetadata {\n"
         "    type: Metadata.Filter\n"
         "    name: qsTr(\"Halftone (Dotweaver)\")\n"
         "    keywords: qsTr('halftone dots newsprint comic CMYK', 'search keywords for the "
         "Dotweaver video filter') + ' halftone dots newsprint comic cmyk dotweaver'\n"
         "    objectName: 'dotweaver'\n"
         "    mlt_service: 'frei0r.dotweaver'\n"
         "    qml: 'ui.qml'\n"
         "    icon: 'icon.svg'\n\n"
         "    keyframes {\n        allowAnimateIn: true\n        allowAnimateOut: true\n"
         "        simpleProperties: [";
    const std::vector<ShotcutNumber> numbers = ShotcutNumbers();
    for (size_t i = 0; i < numbers.size(); ++i) q << (i ? ", " : "") << Js(numbers[i].property);
    q << "]\n        parameters: [\n";
    for (size_t i = 0; i < numbers.size(); ++i) {
        const ShotcutNumber &n = numbers[i];
        q << "            Parameter {\n                name: qsTr(" << Js(n.label)
          << ")\n                property: " << Js(n.property)
          << "\n                isCurve: true\n                minimum: " << Num(n.min / n.scale)
          << "\n                maximum: " << Num(n.max / n.scale) << "\n            }"
          << (i + 1 < numbers.size() ? "," : "") << "\n";
    }
    q << "        ]\n    }\n}\n";
    return WriteFile(path, q.str());
}

bool WriteShotcutUi(const std::string &path) {
    const std::vector<ShotcutNumber> numbers = ShotcutNumbers();
    // Every parameter index, in order, and the name projects saved before
    // used for it ("" for the two that only hold a placeholder). A preset
    // file writes names that are numbers as a list, which reads back
    // numbered from 0 in order: the panel therefore sets every index, the
    // controls list (0) and the points MLT does not pass (it takes their
    // plain-number parts) holding "0", which the filter ignores.
    std::vector<std::string> all, legacy, placeholders;
    for (int i = 0; i < dwfrei0r::FilterParamCount(); ++i) {
        all.push_back(std::to_string(i));
        const int pos = dwfrei0r::FilterParamPosition(i), component = dwfrei0r::FilterParamComponent(i);
        if (pos < 1 || (kControls[pos - 1].type == PF_Param_POINT && component == 0)) {
            legacy.push_back("");
            placeholders.push_back(all.back());
        } else if (component != 0) {
            legacy.push_back(PointParts(kControls[pos - 1])[size_t(component - 1)].name);
        } else {
            legacy.push_back(kControls[pos - 1].label);
        }
    }
    auto prop = [](const ControlDef &s) { return ParamIndex(s.position, 0); };
    auto list = [](const std::vector<std::string> &v, auto each) {
        std::string out;
        for (size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + each(v[i]);
        return out;
    };
    std::ostringstream q;
    q << "// Made at build time from the control table; do not edit.\n"
         "// Numbers are shown in their own units and stored as the filter's\n"
         "// parameters (the shown value divided by the control's scale). Each\n"
         "// property is named by the filter's parameter index, a name that\n"
         "// presets keep.\n"
         "import QtQuick 2.12\nimport QtQuick.Controls 2.12\nimport QtQuick.Layouts 1.12\n"
         "import Shotcut.Controls 1.0 as Shotcut\n\n"
         "Shotcut.KeyframableFilter {\n    id: root\n\n";
    // The numbers: property names, scales and defaults (stored form).
    std::vector<std::string> names;
    for (const ShotcutNumber &n : numbers) names.push_back(n.property);
    q << "    keyframableParameters: [" << list(names, Js) << "]\n";
    std::string defaults;
    for (const ShotcutNumber &n : numbers) defaults += (defaults.empty() ? "" : ", ") + Num(n.dephault / n.scale);
    q << "    startValues: [" << defaults << "]\n    middleValues: [" << defaults
      << "]\n    endValues: [" << defaults << "]\n    width: 420\n    height: "
      << 34 * (all.size() + 2) << "\n\n";
    // Values saved under the label names (projects and presets of earlier
    // versions) move to the index names, keyframes included.
    q << "    function adoptSavedNames() {\n        var names = {";
    for (size_t i = 0, n = 0; i < all.size(); ++i) {
        if (!legacy[i].empty()) q << (n++ ? ", " : "") << Js(all[i]) << ": " << Js(legacy[i]);
    }
    q << "};\n        for (var p in names) {\n"
         "            if (filter.get(names[p]) === '')\n                continue;\n"
         "            if (filter.get(p) === '')\n                filter.set(p, filter.get(names[p]));\n"
         "            filter.resetProperty(names[p]);\n        }\n    }\n\n";
    // A stored number as the filter takes it: rounded to the shown decimals
    // (halves away from zero), and held a hair away from zero so that a
    // spin box that cuts its value towards zero shows that number.
    q << "    function shown(property, scale, decimals, fallback, position) {\n"
         "        if (filter.get(property) === '')\n            return fallback;\n"
         "        var f = Math.pow(10, decimals);\n"
         "        var v = filter.getDouble(property, position) * scale * f;\n"
         "        var r = v < 0 ? -Math.round(-v) : Math.round(v);\n"
         "        return (r + (r < 0 ? -1e-6 : (r > 0 ? 1e-6 : 0))) / f;\n    }\n\n";
    // Defaults of a new filter, and of whatever a preset leaves unset.
    q << "    function setDefaults() {\n";
    auto set_default = [&](const std::string &property, const std::string &value) {
        q << "        if (filter.get(" << Js(property) << ") === '') filter.set(" << Js(property) << ", "
          << value << ");\n";
    };
    for (const ControlDef &s : kControls) {
        switch (s.type) {
        case PF_Param_POPUP:
            set_default(prop(s), Js(Choices(s).at(static_cast<size_t>(s.dephault - 1))));
            break;
        case PF_Param_CHECKBOX: set_default(prop(s), "0"); break;
        case PF_Param_COLOR: set_default(prop(s), Js(Hex(s, "#", false))); break;
        default: break;
        }
    }
    for (const ShotcutNumber &n : numbers) set_default(n.property, Num(n.dephault / n.scale));
    for (const std::string &p : placeholders) set_default(p, "'0'");
    q << "    }\n\n";
    // Reading the filter into the controls.
    q << "    function setControls() {\n        var position = getPosition();\n"
         "        blockUpdate = true;\n";
    for (const ControlDef &s : kControls) {
        const std::string id = Id(s.label);
        switch (s.type) {
        case PF_Param_POPUP:
            q << "        " << id << ".currentIndex = Math.max(0, " << id << ".model.indexOf(filter.get("
              << Js(prop(s)) << ")));\n";
            break;
        case PF_Param_CHECKBOX:
            q << "        " << id << ".checked = filter.getDouble(" << Js(prop(s)) << ") >= 0.5;\n";
            break;
        case PF_Param_COLOR:
            q << "        " << id << ".value = filter.get(" << Js(prop(s)) << ") === '' ? "
              << Js(Hex(s, "#", false)) << " : filter.get(" << Js(prop(s)) << ");\n";
            break;
        default: break;
        }
    }
    // A property the project does not hold is at the filter's own default.
    for (const ShotcutNumber &n : numbers) {
        q << "        " << n.id << ".value = shown(" << Js(n.property) << ", " << Num(n.scale) << ", "
          << n.decimals << ", " << Num(n.dephault) << ", position);\n        " << n.id << "Keys.checked = filter.animateIn <= 0 && "
          << "filter.animateOut <= 0 && filter.keyframeCount(" << Js(n.property) << ") > 0;\n";
    }
    q << "        blockUpdate = false;\n        enableControls(isSimpleKeyframesActive());\n    }\n\n";
    q << "    function enableControls(enabled) {\n";
    for (const ShotcutNumber &n : numbers) q << "        " << n.id << ".enabled = enabled;\n";
    q << "    }\n\n    function updateSimpleKeyframes() {\n        setControls();\n";
    for (const ShotcutNumber &n : numbers) {
        q << "        updateFilter(" << Js(n.property) << ", " << n.id << ".value / " << Num(n.scale)
          << ", " << n.id << "Keys, null);\n";
    }
    q << "    }\n\n";
    // Every property is set, also on a filter a project brings: a preset
    // saves the properties that exist, and one missing index would shift
    // every later value when the preset is read back.
    q << "    Component.onCompleted: {\n        adoptSavedNames();\n        setDefaults();\n"
         "        if (filter.isNew)\n            filter.savePreset(preset.parameters);\n\n"
         "        setControls();\n    }\n\n";
    q << "    GridLayout {\n        anchors.fill: parent\n        anchors.margins: 8\n"
         "        columns: 4\n\n"
         "        Label {\n            text: qsTr('Preset')\n            Layout.alignment: Qt.AlignRight\n        }\n\n"
         "        Shotcut.Preset {\n            id: preset\n\n            parameters: ["
      << list(all, Js) << "]\n            Layout.columnSpan: 3\n"
         "            onBeforePresetLoaded: {\n";
    for (size_t i = 0; i < all.size(); ++i) {
        q << "                filter.resetProperty(" << Js(all[i]) << ");\n";
        if (!legacy[i].empty()) q << "                filter.resetProperty(" << Js(legacy[i]) << ");\n";
    }
    q << "            }\n            onPresetSelected: {\n                adoptSavedNames();\n"
         "                setDefaults();\n                setControls();\n"
         "                initializeSimpleKeyframes();\n            }\n        }\n\n";
    auto label = [&](const std::string &text) {
        q << "        Label {\n            text: qsTr(" << Js(text)
          << ")\n            Layout.alignment: Qt.AlignRight\n        }\n\n";
    };
    auto numberRow = [&](const ShotcutNumber &n) {
        label(n.label);
        q << "        Shotcut.SliderSpinner {\n            id: " << n.id << "\n\n"
          << "            minimumValue: " << Num(n.min) << "\n            maximumValue: " << Num(n.max)
          << "\n            stepSize: " << (n.decimals ? "0.1" : "1") << "\n            decimals: "
          << n.decimals << "\n            suffix: " << Js(n.suffix) << "\n"
          << "            onValueChanged: updateFilter(" << Js(n.property) << ", value / " << Num(n.scale)
          << ", " << n.id << "Keys, getPosition())\n        }\n\n"
          << "        Shotcut.UndoButton {\n            onClicked: " << n.id << ".value = "
          << Num(n.dephault) << "\n        }\n\n"
          << "        Shotcut.KeyframesButton {\n            id: " << n.id << "Keys\n\n"
          << "            onToggled: {\n                enableControls(true);\n"
          << "                toggleKeyframes(checked, " << Js(n.property) << ", " << n.id
          << ".value / " << Num(n.scale) << ");\n            }\n        }\n\n";
    };
    for (const ControlDef &s : kControls) {
        const std::string id = Id(s.label);
        switch (s.type) {
        case PF_Param_GROUP_START:
            q << "        Label {\n            text: qsTr(" << Js(s.label)
              << ")\n            font.bold: true\n            Layout.columnSpan: 4\n        }\n\n";
            break;
        case PF_Param_POPUP: {
            const std::vector<std::string> c = Choices(s);
            label(s.label);
            q << "        Shotcut.ComboBox {\n            id: " << id << "\n\n"
              << "            implicitWidth: 180\n            model: [" << list(c, Js) << "]\n"
              << "            onActivated: filter.set(" << Js(prop(s)) << ", model[currentIndex])\n"
              << "            Layout.columnSpan: 2\n\n"
              // The list's items are buttons: "&&" shows the "&" of "B&W".
              << "            delegate: ItemDelegate {\n                width: " << id
              << ".width\n                text: modelData.replace(/&/g, '&&')\n"
              << "                highlighted: " << id << ".highlightedIndex === index\n"
              << "            }\n        }\n\n"
              << "        Shotcut.UndoButton {\n            onClicked: {\n                " << id
              << ".currentIndex = " << s.dephault - 1 << ";\n                filter.set("
              << Js(prop(s)) << ", " << Js(c.at(static_cast<size_t>(s.dephault - 1)))
              << ");\n            }\n        }\n\n";
            break;
        }
        case PF_Param_CHECKBOX:
            q << "        Item {\n            width: 1\n        }\n\n"
              << "        CheckBox {\n            id: " << id << "\n\n            text: qsTr("
              << Js(Mnemonic(s.label)) << ")\n            onClicked: filter.set(" << Js(prop(s))
              << ", checked ? 1 : 0)\n            Layout.columnSpan: 2\n        }\n\n"
              << "        Shotcut.UndoButton {\n            onClicked: {\n                " << id
              << ".checked = false;\n                filter.set(" << Js(prop(s))
              << ", 0);\n            }\n        }\n\n";
            break;
        case PF_Param_COLOR:
            label(s.label);
            q << "        Shotcut.ColorPicker {\n            id: " << id << "\n\n"
              << "            Layout.columnSpan: 2\n            onValueChanged: if (!blockUpdate) filter.set("
              << Js(prop(s)) << ", value)\n        }\n\n"
              << "        Shotcut.UndoButton {\n            onClicked: " << id << ".value = "
              << Js(Hex(s, "#", false)) << "\n        }\n\n";
            break;
        case PF_Param_SLIDER:
        case PF_Param_ANGLE: numberRow(*NumberOf(numbers, s.label)); break;
        case PF_Param_POINT:
            for (const PointPart &p : PointParts(s)) numberRow(*NumberOf(numbers, p.name));
            break;
        default: break;
        }
    }
    q << "        Item {\n            Layout.fillHeight: true\n        }\n    }\n\n"
         "    Connections {\n        function onChanged() {\n            setControls();\n        }\n\n"
         "        function onInChanged() {\n            updateSimpleKeyframes();\n        }\n\n"
         "        function onOutChanged() {\n            updateSimpleKeyframes();\n        }\n\n"
         "        function onAnimateInChanged() {\n            updateSimpleKeyframes();\n        }\n\n"
         "        function onAnimateOutChanged() {\n            updateSimpleKeyframes();\n        }\n\n"
         "        function onPropertyChanged(name) {\n            setControls();\n        }\n\n"
         "        target: filter\n    }\n\n"
         "    Connections {\n        function onPositionChanged() {\n            setControls();\n"
         "        }\n\n        target: producer\n    }\n}\n";
    return WriteFile(path, q.str());
}

// The filter list's icon: a row of dots growing from light to dark.
bool WriteShotcutIcon(const std::string &path) {
    std::ostringstream q;
    q << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"80\" height=\"45\" viewBox=\"0 0 80 45\">\n"
         "  <rect width=\"80\" height=\"45\" fill=\"#f4efe4\"/>\n";
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 7; ++col) {
            const double r = 0.6 + 0.75 * col + 0.15 * row;
            q << "  <circle cx=\"" << 6 + 11 * col << "\" cy=\"" << 6 + 11 * row << "\" r=\"" << Num(r)
              << "\" fill=\"#1b1b1b\"/>\n";
        }
    }
    q << "</svg>\n";
    return WriteFile(path, q.str());
}

}  // namespace

int main(int argc, char **argv) {
    const std::string what = argc == 3 ? argv[1] : "";
    if (what == "kdenlive") return WriteKdenlive(argv[2]) ? 0 : 1;
    if (what == "shotcut") {
        const std::filesystem::path dir = argv[2];
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            std::cerr << "editor-files: cannot make " << dir.string() << ": " << ec.message() << "\n";
            return 1;
        }
        return WriteShotcutMeta((dir / "meta.qml").string()) && WriteShotcutUi((dir / "ui.qml").string()) &&
                       WriteShotcutIcon((dir / "icon.svg").string())
                   ? 0
                   : 1;
    }
    std::cerr << "usage: editor-files kdenlive FILE | editor-files shotcut DIR\n";
    return 2;
}
