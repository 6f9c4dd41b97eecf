// The enable rule of the window's controls, as a table of states.

#include "app/window/control_states.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvaris::testing {
namespace {

// One row of the table. The name becomes the last part of the test's name, so it has to be unique
// and made of letters, digits and underscores, as GoogleTest demands.
struct ControlCase {
    std::string name;
    ControlInputs inputs;
    ControlStates expected;
};

// The values go in by position, and five of them are plain bools. Swapping two here or in
// ControlInputs would still compile and quietly test another state. A case gives the queue's
// length only where it isn't 0.
ControlInputs state(bool connected, bool updating, bool searching, bool admin, bool selected,
                    ProcessorMode mode, qsizetype queued = 0) {
    return {connected, updating, searching, admin, selected, mode, queued};
}

// folder, update, export, import, search, send, set doc, CM copy, + queue, count, rtf, plain, open
ControlStates expect(bool folder, bool update, bool export_cache, bool import_cache, bool search,
                     bool send, bool set_doc, bool cardmirror, bool queue_add, bool count,
                     bool selected) {
    // Eleven arguments fill thirteen controls: the last one stands for rtf, plain and open
    // together, so a row can't expect these three to differ.
    return {folder,     update,    export_cache, import_cache, search,   send,    set_doc,
            cardmirror, queue_add, count,        selected,     selected, selected};
}

class ControlStatesTest : public ::testing::TestWithParam<ControlCase> {};

// The two structs are compared whole, so one wrong control fails its row.
TEST_P(ControlStatesTest, FollowTheState) {
    EXPECT_EQ(control_states(GetParam().inputs), GetParam().expected);
}

constexpr ProcessorMode kWord = ProcessorMode::word;
constexpr ProcessorMode kCardMirror = ProcessorMode::cardmirror;
constexpr ProcessorMode kBoth = ProcessorMode::both;

// A card selected in Word mode while a cache file is exported or imported.
ControlInputs transferring(bool importing) {
    // Starts from the same inputs as the LocalWordCardSelected row, so what differs from that
    // row's result is due to the transfer alone. Exactly one of the two flags is set: false means
    // exporting, true importing.
    ControlInputs inputs = state(false, false, false, true, true, kWord);
    inputs.exporting = !importing;
    inputs.importing = importing;
    return inputs;
}

// Rows are best read against a neighbour that differs in one input. The queue count needs both a
// CardMirror mode and a queue that isn't empty: 2 queued in CardMirror mode shows it, 0 queued
// doesn't, and 3 queued in Word mode doesn't either. Without admin, update and export go but
// import stays. A server connection turns off the four folder and cache controls, while the card's
// buttons still follow mode and selection. The lambda at the end names each test after its row.
INSTANTIATE_TEST_SUITE_P(
    Window, ControlStatesTest,
    ::testing::Values(
        ControlCase{"LocalIdleNothingSelected", state(false, false, false, true, false, kWord),
                    expect(true, true, true, true, true, false, true, false, false, false, false)},
        ControlCase{"LocalWordCardSelected", state(false, false, false, true, true, kWord),
                    expect(true, true, true, true, true, true, true, false, false, false, true)},
        ControlCase{"CardMirrorWithQueue", state(false, false, false, true, true, kCardMirror, 2),
                    expect(true, true, true, true, true, false, false, true, true, true, true)},
        ControlCase{"CardMirrorEmptyQueue", state(false, false, false, true, false, kCardMirror),
                    expect(true, true, true, true, true, false, false, false, false, false, false)},
        ControlCase{"BothModes", state(false, false, false, true, true, kBoth, 1),
                    expect(true, true, true, true, true, true, true, true, true, true, true)},
        ControlCase{"WordModeHidesTheQueueCount", state(false, false, false, true, true, kWord, 3),
                    expect(true, true, true, true, true, true, true, false, false, false, true)},
        ControlCase{
            "AdminOff", state(false, false, false, false, false, kWord),
            expect(true, false, false, true, true, false, true, false, false, false, false)},
        ControlCase{"Updating", state(false, true, false, true, true, kWord),
                    expect(true, false, true, true, false, true, true, false, false, false, true)},
        // One writer at a time: neither an update nor another transfer
        // starts; searching waits only for the import, which writes.
        ControlCase{"ExportingACacheFile", transferring(false),
                    expect(true, false, false, false, true, true, true, false, false, false, true)},
        ControlCase{
            "ImportingACacheFile", transferring(true),
            expect(true, false, false, false, false, true, true, false, false, false, true)},
        ControlCase{"Searching", state(false, false, true, true, false, kWord),
                    expect(true, true, true, true, false, false, true, false, false, false, false)},
        ControlCase{
            "ConnectedToAServer", state(true, false, false, true, true, kWord),
            expect(false, false, false, false, true, true, true, false, false, false, true)},
        ControlCase{
            "ConnectedWithAdminOff", state(true, false, false, false, false, kBoth),
            expect(false, false, false, false, true, false, true, false, false, false, false)},
        ControlCase{
            "ConnectedAndSearching", state(true, false, true, true, true, kCardMirror),
            expect(false, false, false, false, false, false, false, true, true, false, true)}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace tolvaris::testing
