// SPDX-License-Identifier: MIT
// The about boxes of all codecs and the TRQ4 configure dialog, driven through
// DriverProc against the POSIX window backend: message boxes are recorded, and the
// dialog runs as a fake dialog whose script plays the user.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/bitmap.h"
#include "host/host.h"
#include "platform/posix/ui_backend.h"
#include "platform/services.h"
#include "ui/resource.h"

namespace tv {
namespace {

using host::Codec;
using host::Driver;

// A made-up handle that is handed through ICM_CONFIGURE and ICM_ABOUT and then compared with the
// owner in the records; the tests never use it as a real window.
HWND const kOwner = reinterpret_cast<HWND>(0x5150);

// The controls of the "Configure" template in tavrin.rc.
std::vector<TemplateControl> ConfigureControls() {
    return {{IDC_SETTING1_BAR, ControlKind::kScrollBar},
            {IDC_SETTING1_TEXT, ControlKind::kText},
            {IDC_SETTING2_BAR, ControlKind::kScrollBar},
            {IDC_SETTING2_TEXT, ControlKind::kText},
            {IDOK, ControlKind::kButton},
            {IDCANCEL, ControlKind::kButton}};
}

// Runs one configure dialog on a TRQ4 instance with `script` as the user.
LRESULT RunDialog(const Codec& codec, DialogScript script, void* context = nullptr) {
    // The fake dialog has to be in place before the message goes out, because the script runs
    // inside Send. By the time Send returns, the script has filled whatever `context` points to,
    // so callers can pass the address of a local. Clearing afterwards keeps this script from
    // answering a later configure call.
    observe::InstallDialog("Configure", ConfigureControls(), script, context);
    const LRESULT result = codec.Send(ICM_CONFIGURE, reinterpret_cast<LPARAM>(kOwner), 0);
    observe::ClearDialog();
    return result;
}

// The texts of the two read-out controls, two digits each, such as "05". They are how the tests
// see the values, which outlive a single dialog and a single instance.
struct ReadOuts {
    std::string first;
    std::string second;
};

// Notes the read-outs the dialog opened with, then presses `button`.
template <int button>
void NoteAndPress(DialogSession& s, void* context) {
    // `context` must point to a ReadOuts. Both texts are read before the click, since IDOK and
    // IDCANCEL end the dialog. The button is a template argument because the context pointer is
    // already taken by the result.
    auto* seen = static_cast<ReadOuts*>(context);
    seen->first = observe::ControlText(s, IDC_SETTING1_TEXT);
    seen->second = observe::ControlText(s, IDC_SETTING2_TEXT);
    observe::Click(s, button);
}

// Must run before any other configure dialog of the process: the values start at 0.
TEST(ConfigureDialog, ValuesStartAtZeroAndSurviveCancelAndReopen) {
    // The values belong to the process, not to an instance, so an earlier dialog may have moved
    // them off 0 and the "00" checks below would fail for no good reason. Skipping depends on the
    // order the tests run in.
    if (observe::DialogsCreated() != 0) {
        GTEST_SKIP() << "another configure dialog ran first in this process";
    }
    // Drops records left over, so that the single record expected below is this test's own dialog.
    observe::TakeDialogs();
    Driver driver;
    LRESULT result;
    {
        // This instance is closed at the end of the block; the one opened after it shows that the
        // values survive the instance as well as the dialog.
        Codec codec(driver, kHandlerTrq4);
        ASSERT_TRUE(codec.ok());
        result = RunDialog(codec, [](DialogSession& s, void*) {
            EXPECT_EQ(observe::ControlText(s, IDC_SETTING1_TEXT), "00");
            EXPECT_EQ(observe::ControlText(s, IDC_SETTING2_TEXT), "00");
            const FakeControl* bar1 = observe::Control(s, IDC_SETTING1_BAR);
            const FakeControl* bar2 = observe::Control(s, IDC_SETTING2_BAR);
            EXPECT_EQ(bar1->rangeMin, 1);
            EXPECT_EQ(bar1->rangeMax, 16);
            EXPECT_EQ(bar1->pos, 1);  // 0 is below the range: the bar shows 1
            EXPECT_EQ(bar2->rangeMin, 0);
            EXPECT_EQ(bar2->rangeMax, 4);
            EXPECT_EQ(bar2->pos, 0);
            // An end-of-scroll takes the bar's position as the value but redraws nothing.
            EXPECT_EQ(observe::Scroll(s, IDC_SETTING1_BAR, SB_ENDSCROLL), 1);
            EXPECT_EQ(observe::ControlText(s, IDC_SETTING1_TEXT), "00");
            observe::Scroll(s, IDC_SETTING2_BAR, SB_THUMBPOSITION, 2);
            EXPECT_EQ(observe::ControlText(s, IDC_SETTING2_TEXT), "02");
            // A page from 2 reaches the top of the range: the read-out, the bar and the stored
            // value all become 4, and 4 is what the next dialog must open with.
            observe::Scroll(s, IDC_SETTING2_BAR, SB_PAGERIGHT);
            EXPECT_EQ(observe::ControlText(s, IDC_SETTING2_TEXT), "04");
            EXPECT_EQ(bar2->pos, 4);
            EXPECT_EQ(observe::Click(s, IDCANCEL), 0);
        });
        // Send answers 0 after Cancel and 1 after OK. That answer is the only difference between
        // the buttons here: the values are stored as the bars move, so Cancel undoes nothing.
        EXPECT_EQ(result, 0);
        const std::vector<DialogRecord> records = observe::TakeDialogs();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].templateName, "Configure");
        EXPECT_EQ(records[0].module, OwnModule());
        EXPECT_EQ(records[0].owner, kOwner);
        EXPECT_EQ(records[0].initParam, LPARAM(codec.id()));  // the instance address
        EXPECT_EQ(records[0].initResult, 1);

        // Cancel kept both values; a line left at 1 stays 1; move 101 to 12, cancel.
        ReadOuts seen;
        result = RunDialog(
            codec,
            [](DialogSession& s, void* context) {
                auto* out = static_cast<ReadOuts*>(context);
                out->first = observe::ControlText(s, IDC_SETTING1_TEXT);
                out->second = observe::ControlText(s, IDC_SETTING2_TEXT);
                observe::Scroll(s, IDC_SETTING1_BAR, SB_LINELEFT);
                EXPECT_EQ(observe::ControlText(s, IDC_SETTING1_TEXT), "01");
                EXPECT_EQ(observe::Control(s, IDC_SETTING1_BAR)->pos, 1);
                observe::Scroll(s, IDC_SETTING1_BAR, SB_THUMBTRACK, 12);
                observe::Click(s, IDCANCEL);
            },
            &seen);
        EXPECT_EQ(result, 0);
        // "01" and not "00": the end-of-scroll in the first dialog stored the bar's position 1
        // without redrawing the text, so the change shows only when a dialog opens again.
        EXPECT_EQ(seen.first, "01");
        EXPECT_EQ(seen.second, "04");
    }
    // A new open starts from what the last dialog left, and OK answers 1.
    Codec codec(driver, kHandlerTrq4);
    ReadOuts seen;
    EXPECT_EQ(RunDialog(codec, NoteAndPress<IDOK>, &seen), 1);
    // The 12 was set by a thumb track just before Cancel, in an instance that is closed by now.
    EXPECT_EQ(seen.first, "12");
    EXPECT_EQ(seen.second, "04");
}

// One scroll message and its outcome: the bar is put at `start`, then gets `code` with `thumb`,
// and must end at `pos` with `readOut` beside it. `thumb` matters for the two thumb codes and is 0
// in the other rows.
struct ScrollCase {
    int bar;
    int start;  // set first with a thumb position
    int code;
    int thumb;
    const char* readOut;
    int pos;
};

// A line moves by 1 and a page on the first bar by 4, then the result is clamped to the bar's
// range: 8 - 4 gives 4, 3 - 4 = -1 gives 1, and 14 + 4 = 18 gives 16. SB_LEFT and SB_RIGHT do not
// jump to the ends but leave the value alone.
const ScrollCase kScrollCases[] = {
    {IDC_SETTING1_BAR, 1, SB_LINELEFT, 0, "01", 1},
    {IDC_SETTING1_BAR, 16, SB_LINERIGHT, 0, "16", 16},
    {IDC_SETTING1_BAR, 7, SB_LINERIGHT, 0, "08", 8},
    {IDC_SETTING1_BAR, 3, SB_PAGELEFT, 0, "01", 1},
    {IDC_SETTING1_BAR, 8, SB_PAGELEFT, 0, "04", 4},
    {IDC_SETTING1_BAR, 14, SB_PAGERIGHT, 0, "16", 16},
    {IDC_SETTING1_BAR, 2, SB_THUMBTRACK, 9, "09", 9},
    {IDC_SETTING1_BAR, 5, SB_THUMBPOSITION, -3, "01", 1},  // signed high word
    {IDC_SETTING1_BAR, 5, SB_THUMBPOSITION, 40, "16", 16},
    {IDC_SETTING1_BAR, 6, SB_LEFT, 0, "06", 6},
    {IDC_SETTING1_BAR, 6, SB_RIGHT, 0, "06", 6},
    {IDC_SETTING2_BAR, 2, SB_PAGERIGHT, 0, "04", 4},
    {IDC_SETTING2_BAR, 3, SB_LINELEFT, 0, "02", 2},
    {IDC_SETTING2_BAR, 4, SB_LINERIGHT, 0, "04", 4},
    {IDC_SETTING2_BAR, 1, SB_PAGELEFT, 0, "00", 0},
    {IDC_SETTING2_BAR, 0, SB_THUMBTRACK, 3, "03", 3},
    {IDC_SETTING2_BAR, 2, SB_ENDSCROLL, 0, "02", 2},
};

TEST(ConfigureDialog, ScrollCodesStepClampAndShowTwoDigits) {
    Driver driver;
    Codec codec(driver, kHandlerTrq4);
    for (const ScrollCase& c : kScrollCases) {
        SCOPED_TRACE(testing::Message() << "bar " << c.bar << " from " << c.start << " code "
                                        << c.code << " thumb " << c.thumb);
        RunDialog(
            codec,
            [](DialogSession& s, void* context) {
                const auto& k = *static_cast<const ScrollCase*>(context);
                // Relies on each read-out's control id being its bar's id plus 1; renumbering the
                // resource ids would break this lookup.
                const int text = k.bar + 1;
                // The values carry over from case to case, so each case first sets its own
                // starting point.
                observe::Scroll(s, k.bar, SB_THUMBPOSITION, k.start);
                EXPECT_EQ(observe::Scroll(s, k.bar, k.code, k.thumb), 1);
                EXPECT_EQ(observe::ControlText(s, text), k.readOut);
                EXPECT_EQ(observe::Control(s, k.bar)->pos, k.pos);
                observe::Click(s, IDOK);
            },
            const_cast<ScrollCase*>(&c));
        // The value itself, as the next dialog shows it.
        ReadOuts seen;
        RunDialog(codec, NoteAndPress<IDCANCEL>, &seen);
        // Only the bar the case moved is compared; the other still holds what earlier cases left
        // there.
        EXPECT_EQ(c.bar == IDC_SETTING1_BAR ? seen.first : seen.second, c.readOut);
    }
}

TEST(ConfigureDialog, OtherMessagesAndControlsChangeNothing) {
    Driver driver;
    Codec codec(driver, kHandlerTrq4);
    const LRESULT result = RunDialog(codec, [](DialogSession& s, void*) {
        observe::Scroll(s, IDC_SETTING1_BAR, SB_THUMBPOSITION, 5);
        observe::Scroll(s, IDC_SETTING2_BAR, SB_THUMBPOSITION, 1);
        // Scrolling from a control that is no scroll bar of the dialog, or none at all.
        EXPECT_EQ(observe::Scroll(s, IDC_SETTING1_TEXT, SB_LINERIGHT), 1);
        EXPECT_EQ(observe::SendToDialog(s, WM_HSCROLL, SB_PAGERIGHT, 0), 1);
        // Other commands and messages are not handled and do not end the dialog.
        EXPECT_EQ(observe::Click(s, IDC_SETTING1_TEXT), 0);
        EXPECT_EQ(observe::SendToDialog(s, 0x0100 /* WM_KEYDOWN */, 0, 0), 0);
        EXPECT_FALSE(observe::Ended(s));
        EXPECT_EQ(observe::ControlText(s, IDC_SETTING1_TEXT), "05");
        EXPECT_EQ(observe::ControlText(s, IDC_SETTING2_TEXT), "01");
        EXPECT_EQ(observe::Control(s, IDC_SETTING1_BAR)->pos, 5);
        // Click answers 0 for OK just as it did for the text control above, so Ended is what tells
        // a closed dialog from one still running.
        EXPECT_EQ(observe::Click(s, IDOK), 0);
        EXPECT_TRUE(observe::Ended(s));
    });
    EXPECT_EQ(result, 1);
    ReadOuts seen;
    RunDialog(codec, NoteAndPress<IDCANCEL>, &seen);
    EXPECT_EQ(seen.first, "05");
    EXPECT_EQ(seen.second, "01");
}

// Two threads run dialogs of their own instances at once: the shared values are only
// ever whole values of their ranges (the thread sanitizer sees no race on them).
TEST(ConfigureDialog, DialogsOnTwoThreadsShareTheValues) {
    Driver driver;
    // Each thread opens its own codec on the one driver, so what the threads share is the driver
    // and the two values. The driver is captured by reference and must stay alive until both
    // joins.
    auto run = [&driver] {
        Codec codec(driver, kHandlerTrq4);
        for (int i = 0; i < 20; ++i) {
            RunDialog(codec, [](DialogSession& s, void*) {
                for (int k = 0; k < 50; ++k) {
                    // Even steps go a line left and odd ones a page right, while the second bar
                    // pages left on every third step and goes a line right on the others. The
                    // values keep moving both ways and hitting their limits while the other thread
                    // does the same.
                    observe::Scroll(s, IDC_SETTING1_BAR, k % 2 ? SB_PAGERIGHT : SB_LINELEFT);
                    observe::Scroll(s, IDC_SETTING2_BAR, k % 3 ? SB_LINERIGHT : SB_PAGELEFT);
                }
                observe::Click(s, IDOK);
            });
        }
    };
    std::thread a(run), b(run);
    a.join();
    b.join();
    Codec codec(driver, kHandlerTrq4);
    ReadOuts seen;
    RunDialog(codec, NoteAndPress<IDCANCEL>, &seen);
    const int first = std::stoi(seen.first), second = std::stoi(seen.second);
    // The final values depend on how the threads interleave, so only the ranges can be checked.
    // The lower bound is 1 although the first value starts at 0, because a scroll clamps it into 1
    // to 16.
    EXPECT_TRUE(first >= 1 && first <= 16) << seen.first;
    EXPECT_TRUE(second >= 0 && second <= 4) << seen.second;
}

TEST(ConfigureDialog, FailsWithMinusOneWhenTheDialogCannotBeCreated) {
    Driver driver;
    Codec codec(driver, kHandlerTrq4);
    // With no dialog installed, creation fails and the codec passes on -1, which differs from the
    // 0 of Cancel. The records are emptied too, so that the check at the end covers just these
    // attempts.
    observe::ClearDialog();
    observe::TakeDialogs();
    EXPECT_EQ(codec.Send(ICM_CONFIGURE, reinterpret_cast<LPARAM>(kOwner), 0), -1);
    // A dialog is installed this time, but under a name other than "Configure", so the lookup by
    // template name must fail in the same way.
    observe::InstallDialog("Other", ConfigureControls(), NoteAndPress<IDOK>, nullptr);
    EXPECT_EQ(codec.Send(ICM_CONFIGURE, reinterpret_cast<LPARAM>(kOwner), 0), -1);
    observe::ClearDialog();
    EXPECT_TRUE(observe::TakeDialogs().empty());
    // This is the form ICQueryConfigure sends to ask whether there is a dialog, without opening
    // one. The expected answer is ICERR_UNSUPPORTED, even though a plain ICM_CONFIGURE does try to
    // open one.
    EXPECT_EQ(codec.Send(ICM_CONFIGURE, -1, ICMF_CONFIGURE_QUERY), ICERR_UNSUPPORTED);
}

TEST(ConfigureDialog, RawCodecsShowNothing) {
    Driver driver;
    // A working dialog is installed on purpose: if a raw codec tried to open one it would succeed
    // and raise the count, instead of failing unnoticed.
    observe::InstallDialog("Configure", ConfigureControls(), NoteAndPress<IDOK>, nullptr);
    // The count runs for the whole process, so it is compared with its value before the loop
    // rather than with 0.
    const long before = observe::DialogsCreated();
    for (FOURCC handler : {kHandlerI420, kHandlerYuy2, kHandlerYvu9}) {
        Codec codec(driver, handler);
        EXPECT_EQ(codec.Send(ICM_CONFIGURE, reinterpret_cast<LPARAM>(kOwner), 0), ICERR_OK);
    }
    observe::ClearDialog();
    EXPECT_EQ(observe::DialogsCreated(), before);
    EXPECT_TRUE(observe::TakeMessageBoxes().empty());
}

TEST(AboutBox, EveryCodecShowsItsDescriptionUnderItsName) {
    struct Case {
        FOURCC handler;
        const char* text;
        const char* caption;
    };
    const Case cases[] = {
        {kHandlerTrq4, "Tavrin Video (TRQ4)", "TRQ4"},
        {kHandlerI420, "Tavrin Video (I420)", "I420"},
        {kHandlerYuy2, "Tavrin Video (YUY2)", "YUY2"},
        {kHandlerYvu9, "Tavrin Video (YVU9)", "YVU9"},
    };
    Driver driver;
    // Taking the records empties the list. Boxes from earlier tests are dropped here, and the take
    // inside the loop leaves each codec to start from none, so a size of 1 means exactly one box
    // per ICM_ABOUT.
    observe::TakeMessageBoxes();
    for (const Case& c : cases) {
        Codec codec(driver, c.handler);
        EXPECT_EQ(codec.Send(ICM_ABOUT, -1, ICMF_ABOUT_QUERY), ICERR_OK);
        EXPECT_TRUE(observe::TakeMessageBoxes().empty()) << "the query shows nothing";
        EXPECT_EQ(codec.Send(ICM_ABOUT, reinterpret_cast<LPARAM>(kOwner), 0), ICERR_OK);
        const std::vector<MessageBoxRecord> boxes = observe::TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u) << c.caption;
        EXPECT_EQ(boxes[0].owner, kOwner);
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].caption, c.caption);
        EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONINFORMATION);
    }
}

}  // namespace
}  // namespace tv
