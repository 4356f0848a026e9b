// The module's answers to the descriptive commands, as the host sees them.

#include <cstring>

#include "host/HostFixture.h"
#include "plugin/PluginInfo.h"

namespace {

using simhost::Call;
using simhost::CommandRecord;

// Sends the descriptive commands to the built module and compares the returned error, the output
// record and the log of host calls with exact expected values. The tests load a fresh module and
// send their command without running the setup commands first, so none of these answers may depend
// on an earlier call. Where a command must write nothing, the test hands in an output record with
// known contents and compares it afterwards. The text below is the raw message, in which a
// carriage return separates the two lines.
constexpr const char kAboutText[] =
    "Dotweaver v1.0.0\rShape-based halftone generator with size, offset, and rotation controls.";

TEST(EntryPoint, AboutWritesNameVersionAndDescription) {
    auto host = hosttest::LoadModule();
    CommandRecord r = host->About();
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_FALSE(r.exception_escaped);
    EXPECT_STREQ(r.out_data.return_msg, kAboutText);
    // Reached through the suite handler: the ANSI suite is acquired once and
    // given back before the command returns.
    EXPECT_EQ(r.CountOk(Call::kAcquireSuite), 1u);
    EXPECT_EQ(r.Count(Call::kReleaseSuite), 1u);
    EXPECT_TRUE(r.Balanced()) << r.BalanceReport();
    // An empty log ends the test here, because the next two checks index its first entry.
    ASSERT_FALSE(r.calls.empty());
    EXPECT_EQ(r.calls[0].suite, "PF ANSI Suite");
    EXPECT_EQ(r.calls[0].version, 1);
}

// The module sends a carriage return; AboutText gives the same words with a newline in its place.
TEST(EntryPoint, AboutAsTheHostShowsItHasALineBreak) {
    auto host = hosttest::LoadModule();
    EXPECT_EQ(host->AboutText(),
              "Dotweaver v1.0.0\n"
              "Shape-based halftone generator with size, offset, and rotation controls.");
}

TEST(EntryPoint, AboutWithoutTheAnsiSuiteFailsWith516AndWritesNothing) {
    auto host = hosttest::LoadModule();
    host->faults.missing_suites = {"PF ANSI Suite"};
    // Zero-filled, so a partly written message would show in the byte comparison even though the
    // command failed.
    PF_OutData before{};
    CommandRecord r = host->About(before);
    EXPECT_EQ(r.err, PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(r.err, 516);
    EXPECT_FALSE(r.exception_escaped);
    EXPECT_EQ(0, std::memcmp(r.out_data.return_msg, before.return_msg, sizeof(before.return_msg)));
    EXPECT_EQ(r.Count(Call::kSprintf), 0u);
    // The refused acquire owes no release.
    EXPECT_EQ(r.Count(Call::kReleaseSuite), 0u);
    EXPECT_TRUE(r.Balanced()) << r.BalanceReport();
}

TEST(EntryPoint, AboutNeedsOnlyTheAnsiSuite) {
    auto host = hosttest::LoadModule();
    // Refusing a suite that the about command has no use for must change neither the error nor the
    // text.
    host->faults.missing_suites = {"PF World Suite"};
    CommandRecord r = host->About();
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_STREQ(r.out_data.return_msg, kAboutText);
}

TEST(EntryPoint, GlobalSetupAnnouncesVersionAndExactlyTheCapabilityFlags) {
    auto host = hosttest::LoadModule();
    CommandRecord r = host->GlobalSetup();
    EXPECT_EQ(r.err, PF_Err_NONE);
    // PF_VERSION puts the major version at bit 19 and the build number in the lowest bits, so
    // 1.0.0 develop build 1 gives 0x80000 + 1.
    EXPECT_EQ(r.out_data.my_version, 0x80001u);
    EXPECT_EQ(r.out_data.my_version, dotweaver::kPackedVersion);
    EXPECT_EQ(r.out_data.my_version,
              static_cast<A_u_long>(PF_VERSION(1, 0, 0, PF_Stage_DEVELOP, 1)));
    EXPECT_EQ(r.out_data.out_flags, PF_OutFlag_DEEP_COLOR_AWARE | PF_OutFlag_PIX_INDEPENDENT);
    EXPECT_EQ(static_cast<uint32_t>(r.out_data.out_flags), dotweaver::kOutFlags);
    // 0x400 for smart render, 0x1000 for float colour and 0x8000000 for threaded rendering add up
    // to this value. Equality, unlike a bit test, also fails on an extra flag.
    EXPECT_EQ(r.out_data.out_flags2, 0x8001400);
    EXPECT_EQ(r.out_data.out_flags2, PF_OutFlag2_SUPPORTS_SMART_RENDER |
                                         PF_OutFlag2_FLOAT_COLOR_AWARE |
                                         PF_OutFlag2_SUPPORTS_THREADED_RENDERING);
    EXPECT_EQ(static_cast<uint32_t>(r.out_data.out_flags2), dotweaver::kOutFlags2);
    // Nothing is asked of the host: no suites, no parameters.
    EXPECT_TRUE(r.calls.empty());
}

TEST(EntryPoint, UnhandledCommandsReturnNoErrorAndLeaveOutDataAlone) {
    auto host = hosttest::LoadModule();
    // Named commands come first; the bare numbers at the end check that a code without a name
    // here, even a negative one, gets the same quiet answer.
    const PF_Cmd codes[] = {PF_Cmd_UNUSED_0, PF_Cmd_GLOBAL_SETDOWN, PF_Cmd_SEQUENCE_SETUP,
                            PF_Cmd_SEQUENCE_RESETUP, PF_Cmd_SEQUENCE_FLATTEN,
                            PF_Cmd_SEQUENCE_SETDOWN, PF_Cmd_DO_DIALOG, PF_Cmd_FRAME_SETUP,
                            PF_Cmd_FRAME_SETDOWN, PF_Cmd_USER_CHANGED_PARAM,
                            PF_Cmd_UPDATE_PARAMS_UI, PF_Cmd_EVENT,
                            PF_Cmd_GET_EXTERNAL_DEPENDENCIES, PF_Cmd_COMPLETELY_GENERAL,
                            PF_Cmd_QUERY_DYNAMIC_FLAGS, PF_Cmd_AUDIO_RENDER,
                            PF_Cmd_AUDIO_SETUP, PF_Cmd_AUDIO_SETDOWN,
                            PF_Cmd_ARBITRARY_CALLBACK, 25, 1000, -1};
    for (PF_Cmd cmd : codes) {
        PF_OutData before;
        // A pattern no handler would write, to see any byte that changes.
        std::memset(&before, 0xA7, sizeof(before));
        CommandRecord r = host->Send(cmd, before);
        EXPECT_EQ(r.err, PF_Err_NONE) << "command " << cmd;
        EXPECT_FALSE(r.exception_escaped) << "command " << cmd;
        EXPECT_EQ(0, std::memcmp(&r.out_data, &before, sizeof(before))) << "command " << cmd;
        EXPECT_TRUE(r.calls.empty()) << "command " << cmd;
    }
}

}  // namespace
