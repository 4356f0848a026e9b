// Loading the module and the setup commands.

#include <cstring>

#include "runner/Internal.h"
#include "runner/Platform.h"

namespace runner {

using detail::CommandState;

namespace detail {

// Gives callers a reference they can use without a null test. The one default object is shared by
// all threads, which works because it has no state.
Hooks &HooksOr(Hooks *hooks) {
    static Hooks none;  // changes nothing, holds nothing
    return hooks ? *hooks : none;
}

}  // namespace detail

Host::Host(const std::string &module_path) : module_path_(module_path) {
    std::string why;
    module_ = platform::OpenModule(module_path, &why);
    if (!module_) {
        throw HostError("cannot load plug-in module '" + module_path + "': " + why);
    }
    entry_ = reinterpret_cast<PF_EffectMainFunc>(platform::FindSymbol(module_, "EffectMain"));
    if (!entry_) {
        // A destructor does not run when its constructor throws, so the module has to be closed
        // here.
        platform::CloseModule(module_);
        module_ = nullptr;
        throw HostError("plug-in module '" + module_path + "' does not export EffectMain");
    }
}

// module_ stays null for an entry point already in the process, and CloseModule ignores null in
// the destructor.
Host::Host(PF_EffectMainFunc entry, const std::string &name) : module_path_(name), entry_(entry) {
    if (!entry_) throw HostError("no entry point given for '" + name + "'");
}

Host::~Host() { platform::CloseModule(module_); }

// Points the command at the host's own parameter set, so definitions added during setup land in
// params_. No frame is attached, and the timing is null and the sizes are zero.
CommandResult Host::Send(PF_Cmd cmd, const PF_OutData &out_before, Hooks *hooks) {
    CommandResult rec;
    CommandState st;
    st.cmd = cmd;
    st.result = &rec;
    st.hooks = &detail::HooksOr(hooks);
    st.params = &params_;
    detail::PrepareInData(st, nullptr, 0, 0);
    detail::Invoke(entry_, st, out_before, nullptr, nullptr, nullptr);
    return rec;
}

CommandResult Host::GlobalSetup(const PF_OutData &out_before, Hooks *hooks) {
    CommandResult rec = Send(PF_Cmd_GLOBAL_SETUP, out_before, hooks);
    // A failed setup leaves the out_data of the last successful one in place.
    if (rec.err == PF_Err_NONE) global_out_ = rec.out_data;
    return rec;
}

CommandResult Host::ParamsSetup(const PF_OutData &out_before, Hooks *hooks) {
    // Cleared before the command is sent, so a second setup replaces the set instead of adding to
    // it. If the command fails, the earlier definitions are not restored.
    params_.ClearDefinitions();
    return Send(PF_Cmd_PARAMS_SETUP, out_before, hooks);
}

CommandResult Host::About(const PF_OutData &out_before, Hooks *hooks) {
    return Send(PF_Cmd_ABOUT, out_before, hooks);
}

// Parameter setup is sent only after global setup has succeeded; the first failure ends the
// sequence.
void Host::Start(Hooks *hooks) {
    CommandResult g = GlobalSetup(PF_OutData{}, hooks);
    if (g.err) {
        throw HostError("plug-in '" + module_path_ + "' failed global setup with error " +
                        std::to_string(g.err));
    }
    CommandResult p = ParamsSetup(PF_OutData{}, hooks);
    if (p.err) {
        throw HostError("plug-in '" + module_path_ + "' failed parameter setup with error " +
                        std::to_string(p.err));
    }
}

std::string Host::AboutText(Hooks *hooks) {
    CommandResult r = About(PF_OutData{}, hooks);
    if (r.err) {
        throw HostError("plug-in '" + module_path_ + "' failed About with error " +
                        std::to_string(r.err));
    }
    // The length is bounded by the array, so a message that fills it without a terminator is still
    // read correctly.
    std::string text(r.out_data.return_msg,
                     strnlen(r.out_data.return_msg, sizeof(r.out_data.return_msg)));
    for (char &c : text) {
        if (c == '\r') c = '\n';
    }
    return text;
}

std::string ModuleBesideExecutable(const char *argv0) {
    std::string dir = platform::ExecutableDir();
    // Falls back to the path the program was started with: "build/tool" gives "build", and a bare
    // "tool" gives the current folder.
    if (dir.empty() && argv0) {
        std::string a(argv0);
        size_t cut = a.find_last_of("/\\");
        dir = cut == std::string::npos ? std::string(".") : a.substr(0, cut);
    }
    if (dir.empty()) dir = ".";
    return dir + platform::PathSeparator() + platform::ModuleFileName();
}

}  // namespace runner
