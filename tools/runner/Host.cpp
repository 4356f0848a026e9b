// Loading the module and the setup commands.

#include <cstring>

#include "runner/Internal.h"
#include "runner/Platform.h"

namespace simhost {

using detail::CommandState;

Host::Host(const std::string &module_path) : module_path_(module_path) {
    std::string why;
    module_ = platform::OpenModule(module_path, &why);
    if (!module_) {
        throw HostError("cannot load plug-in module '" + module_path + "': " + why);
    }
    entry_ = reinterpret_cast<PF_EffectMainFunc>(platform::FindSymbol(module_, "EffectMain"));
    if (!entry_) {
        platform::CloseModule(module_);
        module_ = nullptr;
        throw HostError("plug-in module '" + module_path + "' does not export EffectMain");
    }
}

Host::Host(PF_EffectMainFunc entry, const std::string &name) : module_path_(name), entry_(entry) {
    if (!entry_) throw HostError("no entry point given for '" + name + "'");
}

Host::~Host() { platform::CloseModule(module_); }

CommandRecord Host::Send(PF_Cmd cmd, const PF_OutData &out_before) {
    CommandRecord rec;
    CommandState st;
    st.cmd = cmd;
    st.record = &rec;
    st.faults = &faults;
    st.params = &params_;
    detail::PrepareInData(st, nullptr, 0, 0);
    detail::Invoke(entry_, st, out_before, nullptr, nullptr, nullptr);
    return rec;
}

CommandRecord Host::GlobalSetup(const PF_OutData &out_before) {
    CommandRecord rec = Send(PF_Cmd_GLOBAL_SETUP, out_before);
    if (rec.err == PF_Err_NONE) global_out_ = rec.out_data;
    return rec;
}

CommandRecord Host::ParamsSetup(const PF_OutData &out_before) {
    params_.ClearDefinitions();
    return Send(PF_Cmd_PARAMS_SETUP, out_before);
}

CommandRecord Host::About(const PF_OutData &out_before) { return Send(PF_Cmd_ABOUT, out_before); }

void Host::Start() {
    CommandRecord g = GlobalSetup();
    if (g.err) {
        throw HostError("plug-in '" + module_path_ + "' failed global setup with error " +
                        std::to_string(g.err));
    }
    CommandRecord p = ParamsSetup();
    if (p.err) {
        throw HostError("plug-in '" + module_path_ + "' failed parameter setup with error " +
                        std::to_string(p.err));
    }
}

std::string Host::AboutText() {
    CommandRecord r = About();
    if (r.err) {
        throw HostError("plug-in '" + module_path_ + "' failed About with error " +
                        std::to_string(r.err));
    }
    std::string text(r.out_data.return_msg,
                     strnlen(r.out_data.return_msg, sizeof(r.out_data.return_msg)));
    for (char &c : text) {
        if (c == '\r') c = '\n';
    }
    return text;
}

std::string ModuleBesideExecutable(const char *argv0) {
    std::string dir = platform::ExecutableDir();
    if (dir.empty() && argv0) {
        std::string a(argv0);
        size_t cut = a.find_last_of("/\\");
        dir = cut == std::string::npos ? std::string(".") : a.substr(0, cut);
    }
    if (dir.empty()) dir = ".";
    return dir + platform::PathSeparator() + platform::ModuleFileName();
}

}  // namespace simhost
