/*
 * Tests for the headless dialog and control model, driven by the user-action and UI-script helpers
 * so that no display is needed. The shared procedure RecordingProc appends each message it handles
 * to g_events as an Event. The DialogTest fixture registers two templates and creates a visible
 * modeless dialog before each test. Each test then acts on controls, takes the recorded events
 * with Events(), and compares them with expected Event lists. Two globals steer the procedure:
 * g_throwOnClick and g_selChangingAnswer. The UiScriptTest cases check scripted and unscripted
 * message boxes and file dialogs, and the logs kept for them.
 */
#include "platform/base/lasterror.h"
#include "platform/kernel/TestClock.h"
#include "platform/resources/resources.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/UiScript.h"
#include "platform/ui/UserActions.h"
#include "platform/ui/WindowBackEnd.h"
#include "platform/ui/winuser.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace plat::ui;

// Template ids passed to RegisterDialogTemplate. kTestDialog is built visible and kModalDialog
// hidden; both have the same controls.
constexpr WORD kTestDialog = 500;
constexpr WORD kModalDialog = 501;
// The ids run on from 10, so kRadioA is 11 and kNotify is 22. The radio ids are consecutive, which
// lets CheckRadioButton cover kRadioA to kRadioC as one range.
enum ControlId : int {
    kCheck = 10,
    kRadioA,
    kRadioB,
    kRadioC,
    kEdit,
    kStatic,
    kCombo,
    kSorted,
    kTrack,
    kTab,
    kProgress,
    kLink,
    kNotify
};

// What the dialog procedure saw, in order.
struct Event {
    // The page and modal dialogs share this procedure, so this field tells apart events from
    // different dialogs in one recording.
    HWND dialog;
    UINT message;
    int id;    // control id (WM_COMMAND, WM_NOTIFY, WM_HSCROLL), timer id, or -1
    int code;  // notification or scroll code
    int value; // scroll position, or the WM_INITDIALOG parameter
    // The defaulted comparison lets whole std::vector<Event> values be compared in EXPECT_EQ.
    bool operator==(const Event&) const = default;
};
// Filled only by RecordingProc. SetUp empties it and Events() takes its contents.
std::vector<Event> g_events;
// When set, RecordingProc throws after recording a BN_CLICKED, so HandlerExceptionsStopAtTheDialog
// can count exceptions.
bool g_throwOnClick = false;
// Stored as the WM_NOTIFY result for TCN_SELCHANGING; nonzero makes the tab control keep its
// current tab.
LRESULT g_selChangingAnswer = 0;

// Records the messages the tests compare on and answers TRUE to them. Any other message returns
// FALSE, leaving it to the default dialog handling.
INT_PTR RecordingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        // The creation parameter is kept in value, so SetUp's 77 shows up in the first recorded
        // event.
        g_events.push_back({dialog, message, -1, 0, static_cast<int>(lParam)});
        return TRUE;
    case WM_COMMAND:
        g_events.push_back({dialog, message, LOWORD(wParam), HIWORD(wParam), 0});
        // The event is recorded before the throw, so a failing handler still leaves its command in
        // g_events.
        if (g_throwOnClick && HIWORD(wParam) == BN_CLICKED)
            throw std::runtime_error("handler failed");
        // OK and Cancel end the dialog with their own id, which is the result DialogBoxParamW
        // returns in the modal tests.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
            EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        g_events.push_back({dialog, message, static_cast<int>(header->idFrom), static_cast<int>(header->code), 0});
        // A dialog procedure answers WM_NOTIFY through DWLP_MSGRESULT, not through its return
        // value.
        if (header->code == TCN_SELCHANGING)
            SetWindowLongPtrW(dialog, DWLP_MSGRESULT, g_selChangingAnswer);
        return TRUE;
    }
    case WM_HSCROLL:
        // The position travels in the high word; casting it to short keeps the sign. For example,
        // a drag to -40 arrives as the WORD 65496 and is recorded as -40.
        g_events.push_back({dialog, message, GetDlgCtrlID(reinterpret_cast<HWND>(lParam)), LOWORD(wParam),
                            static_cast<short>(HIWORD(wParam))});
        return TRUE;
    case WM_TIMER:
        g_events.push_back({dialog, message, static_cast<int>(wParam), 0, 0});
        return TRUE;
    case WM_SETFOCUS:
        g_events.push_back({dialog, message, -1, 0, 0});
        return TRUE;
    default:
        return FALSE;
    }
}

// Builds one control of each kind the tests drive, laid out in dialog units. Every entry with
// kChild carries WS_TABSTOP. Radio B has neither WS_GROUP nor WS_TABSTOP, so it joins A's group,
// and C starts a second group. kStatic, kProgress and kNotify are not tab stops, and kStatic lacks
// SS_NOTIFY, so it reports no clicks.
DialogTemplate TestTemplate(DWORD style)
{
    // Despite its name, this holds only WS_TABSTOP.
    constexpr DWORD kChild = WS_TABSTOP;
    return DialogTemplate{style,
                          0,
                          u"Test",
                          0,
                          0,
                          200,
                          150,
                          u"MS Shell Dlg",
                          8,
                          {
                              {kButtonClass, IDOK, u"OK", BS_DEFPUSHBUTTON | kChild, 0, 10, 120, 50, 14},
                              {kButtonClass, IDCANCEL, u"Cancel", BS_PUSHBUTTON | kChild, 0, 70, 120, 50, 14},
                              {kButtonClass, kCheck, u"Check", BS_AUTOCHECKBOX | kChild, 0, 10, 10, 60, 10},
                              {kButtonClass, kRadioA, u"A", BS_AUTORADIOBUTTON | WS_GROUP | kChild, 0, 10, 20, 30, 10},
                              {kButtonClass, kRadioB, u"B", BS_AUTORADIOBUTTON, 0, 10, 30, 30, 10},
                              {kButtonClass, kRadioC, u"C", BS_AUTORADIOBUTTON | WS_GROUP | kChild, 0, 10, 40, 30, 10},
                              {kEditClass, kEdit, u"", ES_AUTOHSCROLL | WS_BORDER | kChild, 0, 80, 10, 60, 14},
                              {kStaticClass, kStatic, u"Status", SS_LEFT, 0, 80, 30, 60, 8},
                              {kComboBoxClass, kCombo, u"", CBS_DROPDOWNLIST | kChild, 0, 80, 40, 60, 40},
                              {kComboBoxClass, kSorted, u"", CBS_DROPDOWNLIST | CBS_SORT | kChild, 0, 80, 55, 60, 40},
                              {kTrackbarClass, kTrack, u"", kChild, 0, 10, 60, 100, 15},
                              {kTabControlClass, kTab, u"", kChild, 0, 10, 80, 100, 30},
                              {kProgressClass, kProgress, u"", WS_BORDER, 0, 120, 80, 60, 10},
                              {kLinkClass, kLink, u"<a>help</a>", kChild, 0, 120, 95, 60, 10},
                              {kStaticClass, kNotify, u"Click me", SS_NOTIFY, 0, 120, 105, 60, 10},
                          }};
}

// Each test starts with a fresh visible modeless dialog created from kTestDialog. TearDown
// destroys it unless the test already did.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resetting the globals first means state left by an earlier test cannot leak into this
        // one's events or answers.
        g_events.clear();
        g_throwOnClick = false;
        g_selChangingAnswer = 0;
        RegisterDialogTemplate(nullptr, kTestDialog, TestTemplate(WS_POPUP | WS_CAPTION | WS_VISIBLE));
        // This template lacks WS_VISIBLE, so dialogs made from it start hidden; the hidden-dialog
        // and modal tests depend on this.
        RegisterDialogTemplate(nullptr, kModalDialog, TestTemplate(WS_POPUP | WS_CAPTION | DS_MODALFRAME));
        // The 77 is checked in the WM_INITDIALOG event of the first test.
        dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kTestDialog), nullptr, RecordingProc, 77);
        ASSERT_NE(dialog, nullptr);
    }
    void TearDown() override
    {
        if (IsWindow(dialog))
            DestroyWindow(dialog);
    }
    HWND Item(int id) { return GetDlgItem(dialog, id); }
    // Returns the recorded events and leaves g_events empty. Tests call it without using the
    // result to discard earlier events.
    std::vector<Event> Events() { return std::exchange(g_events, {}); }
    Event Command(int id, int code) { return {dialog, WM_COMMAND, id, code, 0}; }
    Event Notify(int id, UINT code) { return {dialog, WM_NOTIFY, id, static_cast<int>(code), 0}; }

    // Lives for each test's length, alongside the dialog.
    ScopedUiScript script;
    HWND dialog = nullptr;
};

TEST_F(DialogTest, BuildsTheControlsOfItsTemplateAndInitialisesWithTheParameter)
{
    // Creation records only the WM_INITDIALOG event; building the controls notifies nothing.
    EXPECT_EQ(Events(), (std::vector<Event>{{dialog, WM_INITDIALOG, -1, 0, 77}}));
    const std::vector<int> ids = {IDOK,   IDCANCEL, kCheck, kRadioA, kRadioB,   kRadioC, kEdit,  kStatic,
                                  kCombo, kSorted,  kTrack, kTab,    kProgress, kLink,   kNotify};
    for (int id : ids) {
        HWND item = Item(id);
        ASSERT_NE(item, nullptr) << id;
        EXPECT_EQ(GetDlgCtrlID(item), id);
        EXPECT_EQ(GetParent(item), dialog);
    }
    // An unknown id returns null and sets the last error.
    EXPECT_EQ(GetDlgItem(dialog, 999), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));

    WCHAR text[32];
    // The return value is the number of characters copied, 6 for "Status". "Test" gives 4.
    EXPECT_EQ(GetDlgItemTextW(dialog, kStatic, text, 32), 6u);
    EXPECT_EQ(std::u16string(text), u"Status");
    EXPECT_EQ(GetWindowTextW(dialog, text, 32), 4);
    EXPECT_TRUE(IsWindowVisible(dialog));
    // The first enabled tab stop has the focus once WM_INITDIALOG said TRUE.
    EXPECT_EQ(GetFocus(), Item(IDOK));

    // Dialog units map to pixels with 6 x 13 base units.
    RECT rect;
    // The edit sits at 80,10 and is 60 wide in dialog units. With base units 6 by 13, x is 80 * 6
    // / 4 = 120, y is 10 * 13 / 8 = 16.25, truncated to 16, and the width is 60 * 6 / 4 = 90.
    ASSERT_TRUE(GetWindowRect(Item(kEdit), &rect));
    EXPECT_EQ(rect.left, 120);
    EXPECT_EQ(rect.top, 16);
    EXPECT_EQ(rect.right - rect.left, 90);
}

TEST_F(DialogTest, ButtonClicksNotifyTheDialogAndAutomaticButtonsKeepTheirState)
{
    // Drops the WM_INITDIALOG event, so only the clicks are compared.
    Events();
    // BS_AUTOCHECKBOX toggles its own state on each click, and each click sends a BN_CLICKED.
    ASSERT_TRUE(Click(Item(kCheck)));
    EXPECT_EQ(IsDlgButtonChecked(dialog, kCheck), BST_CHECKED);
    ASSERT_TRUE(Click(Item(kCheck)));
    EXPECT_EQ(IsDlgButtonChecked(dialog, kCheck), BST_UNCHECKED);
    EXPECT_EQ(Events(), (std::vector<Event>{Command(kCheck, BN_CLICKED), Command(kCheck, BN_CLICKED)}));

    // A and B form one group, C another: a click checks one of its group only.
    CheckDlgButton(dialog, kRadioC, BST_CHECKED);
    // C stays checked because it is in its own group; B's click unchecks A.
    Click(Item(kRadioA));
    Click(Item(kRadioB));
    EXPECT_EQ(IsDlgButtonChecked(dialog, kRadioA), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, kRadioB), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, kRadioC), BST_CHECKED);
    // The range runs from kRadioA to kRadioC, so all three are covered and only A stays checked, C
    // included.
    CheckRadioButton(dialog, kRadioA, kRadioC, kRadioA);
    EXPECT_EQ(IsDlgButtonChecked(dialog, kRadioA), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, kRadioB), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, kRadioC), BST_UNCHECKED);
    // Discards the radio clicks' commands.
    Events();

    // A disabled control takes no clicks; statics with SS_NOTIFY and links
    // report theirs.
    EXPECT_FALSE(EnableWindow(Item(kCheck), FALSE));
    // Click fails on a disabled control and on a static without SS_NOTIFY, and neither sends a
    // command.
    EXPECT_FALSE(Click(Item(kCheck)));
    EXPECT_FALSE(Click(Item(kStatic)));
    EXPECT_TRUE(Click(Item(kNotify)));
    EXPECT_TRUE(Click(Item(kLink)));
    // The SS_NOTIFY static answers with WM_COMMAND/STN_CLICKED, while the link answers through
    // WM_NOTIFY/NM_CLICK.
    EXPECT_EQ(Events(), (std::vector<Event>{Command(kNotify, STN_CLICKED), Notify(kLink, NM_CLICK)}));
    EXPECT_EQ(IsDlgButtonChecked(dialog, kCheck), BST_UNCHECKED);
}

TEST_F(DialogTest, EditTextChangesAndFocusNotifications)
{
    Events();
    // Setting the text by call also sends EN_CHANGE.
    ASSERT_TRUE(SetDlgItemTextA(dialog, kEdit, "12"));
    EXPECT_EQ(Events(), (std::vector<Event>{Command(kEdit, EN_CHANGE)}));

    // Typing gives the edit the focus first, so EN_SETFOCUS comes before EN_CHANGE. Moving the
    // focus away sends EN_KILLFOCUS.
    ASSERT_TRUE(TypeText(Item(kEdit), u"216"));
    EXPECT_EQ(GetFocus(), Item(kEdit));
    SetFocus(Item(kCheck));
    EXPECT_EQ(Events(), (std::vector<Event>{Command(kEdit, EN_SETFOCUS), Command(kEdit, EN_CHANGE),
                                            Command(kEdit, EN_KILLFOCUS)}));
    char narrow[8];
    // The buffer holds 3 chars, so "216" becomes "21" plus the terminator, and 2 is returned.
    EXPECT_EQ(GetDlgItemTextA(dialog, kEdit, narrow, 3), 2u); // cut and terminated
    EXPECT_STREQ(narrow, "21");

    // One GetDlgItemInt input: the text, whether it is read as signed, and the translated flag and
    // value expected.
    struct Case {
        const char* text;
        BOOL isSigned;
        BOOL translated;
        UINT value;
    };
    // Surrounding spaces are accepted, but a minus sign is accepted only when signed. A fraction,
    // empty text, 4294967296 unsigned and 2147483648 signed each overflow or fail, giving 0 with
    // translated FALSE. 4294967295 is the largest unsigned value that is accepted.
    const Case cases[] = {
        {"216", FALSE, TRUE, 216},       {" 42 ", FALSE, TRUE, 42},      {"-5", TRUE, TRUE, static_cast<UINT>(-5)},
        {"-5", FALSE, FALSE, 0},         {"8.5", FALSE, FALSE, 0},       {"", FALSE, FALSE, 0},
        {"4294967296", FALSE, FALSE, 0}, {"2147483648", TRUE, FALSE, 0}, {"4294967295", FALSE, TRUE, 4294967295u},
    };
    for (const Case& c : cases) {
        SetDlgItemTextA(dialog, kEdit, c.text);
        // Starting at 2, neither TRUE nor FALSE, shows the function really writes the flag on each
        // call.
        BOOL translated = 2;
        EXPECT_EQ(GetDlgItemInt(dialog, kEdit, &translated, c.isSigned), c.value) << c.text;
        EXPECT_EQ(translated, c.translated) << c.text;
    }

    // BalloonTipShown reads back the tip the control recorded, since nothing is drawn.
    EDITBALLOONTIP tip{sizeof(tip), u"Too large", u"set to the maximum", TTI_ERROR};
    EXPECT_TRUE(SendDlgItemMessageW(dialog, kEdit, EM_SHOWBALLOONTIP, 0, reinterpret_cast<LPARAM>(&tip)));
    std::u16string title;
    int icon = 0;
    EXPECT_TRUE(BalloonTipShown(Item(kEdit), &title, nullptr, &icon));
    EXPECT_EQ(title, u"Too large");
    EXPECT_EQ(icon, TTI_ERROR);
}

TEST_F(DialogTest, ComboBoxItemsDataSortingAndSelection)
{
    HWND sorted = Item(kSorted);
    // CBS_SORT inserts without regard to case, so "a4" comes before "B5" and "Legal" before
    // "Letter".
    for (const char16_t* text : {u"Letter", u"a4", u"B5", u"Legal"})
        SendMessageW(sorted, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    std::vector<std::u16string> order;
    for (int i = 0; i < SendMessageW(sorted, CB_GETCOUNT, 0, 0); ++i) {
        WCHAR text[16];
        SendMessageW(sorted, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        order.emplace_back(text);
    }
    EXPECT_EQ(order, (std::vector<std::u16string>{u"a4", u"B5", u"Legal", u"Letter"}));

    HWND combo = Item(kCombo);
    // CB_ADDSTRING returns the index it used. On this unsorted combo that is 0, 1, 2, and the data
    // goes to that index.
    for (auto [text, data] : {std::pair{u"ADF", 1}, {u"Flatbed", 0}, {u"Current Settings", 10262}}) {
        const auto at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), data);
    }
    // No item is selected until one is chosen.
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    // The exact search ignores case but needs the whole text, so "Current" alone fails.
    // CB_FINDSTRING matches a prefix, so "cur" finds index 2.
    EXPECT_EQ(
        SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"current settings")),
        2);
    EXPECT_EQ(SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"Current")),
              CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"cur")), 2);
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, 2, 0), 10262);
    // Index 3 is past the three items, so CB_ERR is returned.
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, 3, 0), CB_ERR);

    // Setting the selection by message is silent; the user's choice is not.
    Events();
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 1, 0), 1);
    EXPECT_TRUE(Events().empty());
    // ChooseComboItem acts as the user does, so the selection change is reported with
    // CBN_SELCHANGE and then CBN_SELENDOK.
    ASSERT_TRUE(ChooseComboItem(combo, 2));
    EXPECT_EQ(Events(), (std::vector<Event>{Command(kCombo, CBN_SELCHANGE), Command(kCombo, CBN_SELENDOK)}));
    WCHAR shown[32];
    GetWindowTextW(combo, shown, 32);
    EXPECT_EQ(std::u16string(shown), u"Current Settings");

    // Deleting before the selection moves it; deleting it clears it.
    EXPECT_EQ(SendMessageW(combo, CB_DELETESTRING, 0, 0), 2);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    SendMessageW(combo, CB_DELETESTRING, 1, 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    // Index 5 is out of range, so the choice fails.
    EXPECT_FALSE(ChooseComboItem(combo, 5));

    // Narrow callers' text is converted, not read as wide characters.
    const auto at = SendDlgItemMessageA(dialog, kSorted, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Ab\xC3\xA9"));
    EXPECT_EQ(at, 1); // after "a4", before "B5"
    char narrow[16] = {};
    // The narrow length is 4 bytes, while the wide form read below has 3 characters.
    EXPECT_EQ(SendDlgItemMessageA(dialog, kSorted, CB_GETLBTEXTLEN, 1, 0), 4);
    EXPECT_EQ(SendDlgItemMessageA(dialog, kSorted, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(narrow)), 4);
    EXPECT_STREQ(narrow, "Ab\xC3\xA9");
    WCHAR wide[16];
    SendMessageW(sorted, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(wide));
    EXPECT_EQ(std::u16string(wide), u"Ab\u00E9");
    // The narrow search is converted too and still ignores case.
    EXPECT_EQ(SendDlgItemMessageA(dialog, kSorted, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                  reinterpret_cast<LPARAM>("ab\xC3\xA9")),
              1);
}

TEST_F(DialogTest, TrackbarPositionAndScrollNotifications)
{
    HWND track = Item(kTrack);
    // The low word carries -100 as a WORD. TBM_GETRANGEMIN gives it back signed.
    SendMessageW(track, TBM_SETRANGE, TRUE, MAKELONG(static_cast<WORD>(-100), 100));
    // 500 is past the maximum and is clamped to 100.
    SendMessageW(track, TBM_SETPOS, TRUE, 500);
    EXPECT_EQ(SendMessageW(track, TBM_GETPOS, 0, 0), 100);
    EXPECT_EQ(SendMessageW(track, TBM_GETRANGEMIN, 0, 0), -100);
    SendMessageW(track, TBM_SETPOS, TRUE, 0);
    SendMessageW(track, TBM_SETPAGESIZE, 0, 10);

    Events();
    // From 0 with a page of 10, the drag goes to -40, the page down adds 10 to give -30, and the
    // line up takes 1 to give -31. A drag reports THUMBTRACK and THUMBPOSITION with the position,
    // and each action ends with TB_ENDTRACK, whose position field is 0.
    ASSERT_TRUE(DragTrackbar(track, -40));
    ASSERT_TRUE(StepTrackbar(track, TB_PAGEDOWN));
    ASSERT_TRUE(StepTrackbar(track, TB_LINEUP));
    EXPECT_EQ(SendMessageW(track, TBM_GETPOS, 0, 0), -31);
    const std::vector<Event> expected = {
        {dialog, WM_HSCROLL, kTrack, TB_THUMBTRACK, -40}, {dialog, WM_HSCROLL, kTrack, TB_THUMBPOSITION, -40},
        {dialog, WM_HSCROLL, kTrack, TB_ENDTRACK, 0},     {dialog, WM_HSCROLL, kTrack, TB_PAGEDOWN, 0},
        {dialog, WM_HSCROLL, kTrack, TB_ENDTRACK, 0},     {dialog, WM_HSCROLL, kTrack, TB_LINEUP, 0},
        {dialog, WM_HSCROLL, kTrack, TB_ENDTRACK, 0},
    };
    EXPECT_EQ(Events(), expected);
}

TEST_F(DialogTest, TabSelectionNotifiesThroughWmNotify)
{
    HWND tab = Item(kTab);
    RECT header{};
    // Even with no items, TCM_GETITEMRECT gives a rect of nonzero height.
    SendMessageW(tab, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&header)); // before any item: the row height
    EXPECT_GT(header.bottom, header.top);
    EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), -1);
    for (auto [text, id] : {std::pair{u"Configurations", 10005}, {u"Scan Settings", 10006}, {u"About", 10015}}) {
        TCITEMW item{TCIF_TEXT | TCIF_PARAM, 0, 0, const_cast<LPWSTR>(text), 0, 0, id};
        // An index past the end, 99, appends, so the three tabs get 0 to 2.
        SendMessageW(tab, TCM_INSERTITEMW, 99, reinterpret_cast<LPARAM>(&item));
    }
    EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 0); // the first tab inserted is selected

    Events();
    // The parent is asked with TCN_SELCHANGING before the change and told with TCN_SELCHANGE after
    // it.
    ASSERT_TRUE(ChooseTab(tab, 2));
    EXPECT_EQ(Events(), (std::vector<Event>{Notify(kTab, TCN_SELCHANGING), Notify(kTab, TCN_SELCHANGE)}));
    const auto selected = SendMessageW(tab, TCM_GETCURSEL, 0, 0);
    WCHAR text[8];
    // The text limit is 4, so "About" comes back as "Abo" plus the terminator.
    TCITEMW item{TCIF_TEXT | TCIF_PARAM, 0, 0, text, 4, 0, 0};
    ASSERT_TRUE(SendMessageW(tab, TCM_GETITEMW, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(item.lParam, 10015);
    EXPECT_EQ(std::u16string(text), u"Abo");

    // The parent may keep the old tab by answering TCN_SELCHANGING.
    g_selChangingAnswer = TRUE;
    // A TRUE answer to TCN_SELCHANGING vetoes the change: ChooseTab fails, tab 2 stays selected,
    // and no TCN_SELCHANGE is sent.
    EXPECT_FALSE(ChooseTab(tab, 0));
    EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(Events(), (std::vector<Event>{Notify(kTab, TCN_SELCHANGING)}));
}

TEST_F(DialogTest, ProgressBarRangeAndPosition)
{
    HWND progress = Item(kProgress);
    // Each set returns the previous value: the range before was 0 to 100, and the position goes 0,
    // then 40.
    EXPECT_EQ(SendMessageW(progress, PBM_SETRANGE, 0, MAKELONG(0, 100)), static_cast<LRESULT>(MAKELONG(0, 100)));
    EXPECT_EQ(SendMessageW(progress, PBM_SETPOS, 40, 0), 0);
    // 140 is clamped to the top of the range, 100.
    EXPECT_EQ(SendMessageW(progress, PBM_SETPOS, 140, 0), 40);
    EXPECT_EQ(SendMessageW(progress, PBM_GETPOS, 0, 0), 100);
    // Narrowing the range to 0 to 50 clamps the current 100 down to 50.
    SendMessageW(progress, PBM_SETRANGE, 0, MAKELONG(0, 50));
    EXPECT_EQ(SendMessageW(progress, PBM_GETPOS, 0, 0), 50);
}

TEST_F(DialogTest, FocusFollowsEnablingAndReachesChildDialogs)
{
    SetFocus(Item(kEdit));
    Events();
    // Disabling the control with the focus takes it away (EN_KILLFOCUS).
    EXPECT_FALSE(EnableWindow(Item(kEdit), FALSE));
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_FALSE(IsWindowEnabled(Item(kEdit)));
    EXPECT_TRUE(EnableWindow(Item(kEdit), TRUE)); // it was disabled
    EXPECT_EQ(Events(), (std::vector<Event>{Command(kEdit, EN_KILLFOCUS)}));

    // The focus belongs to the window's own thread.
    DWORD error = 0;
    // A second thread cannot set the focus on this thread's window. It gets null and
    // ERROR_ACCESS_DENIED, and nothing is notified.
    std::thread([&] {
        EXPECT_EQ(SetFocus(Item(kEdit)), nullptr);
        error = GetLastError();
    }).join();
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_TRUE(Events().empty());

    // A page: a child dialog of the tab control, refreshed when it gets the focus.
    RegisterDialogTemplate(nullptr, 502, DialogTemplate{WS_CHILD | DS_CONTROL, 0, u"", 0, 0, 80, 40, u"", 8, {}});
    // Its parent is the tab control, so the page is a descendant of the dialog.
    HWND page = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(502), Item(kTab), RecordingProc, 0);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(IsWindowVisible(page));
    SetWindowPos(page, HWND_TOP, 8, 30, 100, 50, SWP_SHOWWINDOW);
    EXPECT_TRUE(IsWindowVisible(page));
    ShowWindow(dialog, SW_HIDE);
    // Visibility takes ancestors into account: the page keeps its own visible state but shows as
    // hidden while the dialog is hidden.
    EXPECT_FALSE(IsWindowVisible(page)); // an ancestor is hidden
    ShowWindow(dialog, SW_SHOW);
    Events();
    // Setting the focus on the page itself records WM_SETFOCUS with the page as the dialog.
    SetFocus(page);
    EXPECT_EQ(Events(), (std::vector<Event>{{page, WM_SETFOCUS, -1, 0, 0}}));
    // The active window is the top-level one around the focus.
    EXPECT_EQ(GetActiveWindow(), dialog);
    // Destroying the dialog destroys its descendants, which clears the focus and the active
    // window.
    DestroyWindow(dialog); // takes the page with it
    EXPECT_FALSE(IsWindow(page));
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(GetActiveWindow(), nullptr);
}

// A dialog made hidden takes the focus its procedure's TRUE asks for (the
// first tab stop) when it is first shown, not while hidden; a procedure
// answering FALSE keeps the focus where it was.
TEST_F(DialogTest, AHiddenDialogTakesItsFirstFocusWhenShown)
{
    // The focus is placed in the first dialog so the test can see whether the new one takes it.
    SetFocus(Item(kEdit));
    // kModalDialog has no WS_VISIBLE, so this modeless dialog starts hidden.
    HWND hidden = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kModalDialog), nullptr, RecordingProc, 0);
    ASSERT_NE(hidden, nullptr);
    EXPECT_FALSE(IsWindowVisible(hidden));
    EXPECT_EQ(GetFocus(), Item(kEdit)) << "a hidden dialog takes no focus";
    ShowWindow(hidden, SW_SHOW);
    // The focus goes to the first enabled tab stop, OK, only on the first showing.
    EXPECT_EQ(GetFocus(), GetDlgItem(hidden, IDOK));
    // Only when first shown.
    SetFocus(Item(kEdit));
    ShowWindow(hidden, SW_HIDE);
    ShowWindow(hidden, SW_SHOW);
    EXPECT_EQ(GetFocus(), Item(kEdit));
    DestroyWindow(hidden);

    // Answering FALSE to WM_INITDIALOG asks for no focus; every other message is recorded as
    // usual.
    auto keepsFocus = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> INT_PTR {
        return message == WM_INITDIALOG ? FALSE : RecordingProc(window, message, wParam, lParam);
    };
    HWND own = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kModalDialog), nullptr, keepsFocus, 0);
    ASSERT_NE(own, nullptr);
    ShowWindow(own, SW_SHOW);
    EXPECT_EQ(GetFocus(), Item(kEdit));
    DestroyWindow(own);
}

// A control the template marks hidden starts hidden, out of the tab order,
// until the dialog shows it.
TEST_F(DialogTest, AControlTheTemplateHidesStartsHidden)
{
    DialogTemplate withHidden = TestTemplate(WS_POPUP | WS_CAPTION | WS_VISIBLE);
    // Index 1 of the items is Cancel, the second entry in TestTemplate.
    withHidden.items[1].hidden = true; // Cancel
    RegisterDialogTemplate(nullptr, 504, withHidden);
    HWND second = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(504), nullptr, RecordingProc, 0);
    ASSERT_NE(second, nullptr);
    HWND ok = GetDlgItem(second, IDOK);
    HWND cancel = GetDlgItem(second, IDCANCEL);
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(IsWindowVisible(cancel));
    EXPECT_TRUE(IsWindowVisible(ok));
    // A hidden control is skipped in the tab order, so OK is followed by the check box until
    // Cancel is shown.
    EXPECT_EQ(GetNextDlgTabItem(second, ok, FALSE), GetDlgItem(second, kCheck));
    ShowWindow(cancel, SW_SHOW);
    EXPECT_EQ(GetNextDlgTabItem(second, ok, FALSE), cancel);
    DestroyWindow(second);
}

TEST_F(DialogTest, ModalDialogRunsUntilEndDialogAndGivesTheOwnerBack)
{
    bool ownerDisabledWhileShown = false;
    // The script runs while the modal dialog is up. The owner is disabled then, so clicks and
    // Enter on it must fail.
    ScriptModalDialog([&](HWND modal) {
        ownerDisabledWhileShown =
            !IsWindowEnabled(dialog) && IsWindowVisible(modal) && !Click(Item(kCheck)) && !PressEnter(dialog);
        TypeText(GetDlgItem(modal, kEdit), u"My profile");
        // Posted, so it arrives through the dialog's own message loop.
        PostMessageW(GetDlgItem(modal, IDOK), BM_CLICK, 0, 0);
    });
    std::u16string name;
    const INT_PTR result = DialogBoxParamW(
        nullptr, MAKEINTRESOURCEW(kModalDialog), dialog,
        [](HWND modal, UINT message, WPARAM wParam, LPARAM lParam) -> INT_PTR {
            // The creation parameter, a pointer to name, is stored in DWLP_USER so the OK handler
            // can write the edit's text back to the caller.
            if (message == WM_INITDIALOG)
                SetWindowLongPtrW(modal, DWLP_USER, lParam);
            if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
                WCHAR text[32];
                GetDlgItemTextW(modal, kEdit, text, 32);
                *reinterpret_cast<std::u16string*>(GetWindowLongPtrW(modal, DWLP_USER)) = text;
            }
            // RecordingProc ends the dialog on IDOK after the text has been saved.
            return RecordingProc(modal, message, wParam, lParam);
        },
        reinterpret_cast<LPARAM>(&name));
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(name, u"My profile");
    EXPECT_TRUE(ownerDisabledWhileShown);
    EXPECT_TRUE(IsWindowEnabled(dialog));

    // The close box and Escape are Cancel; a missing template is -1.
    ScriptModalDialog([](HWND modal) { PostMessageW(modal, WM_CLOSE, 0, 0); });
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kModalDialog), dialog, RecordingProc, 0), IDCANCEL);
    ScriptModalDialog([](HWND modal) { PressEscape(modal); });
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kModalDialog), dialog, RecordingProc, 0), IDCANCEL);
    // "#999" names template 999, which is not registered, so -1 is returned and the owner stays
    // enabled.
    EXPECT_EQ(DialogBoxParamA(nullptr, "#999", dialog, RecordingProc, 0), -1);
    EXPECT_TRUE(IsWindowEnabled(dialog));
}

// Without a display nobody can answer a modal dialog that nobody scripted:
// it is dismissed at once as by Escape, with a line saying so, instead of
// waiting for ever; a dialog that takes no Escape ends as its own code says.
TEST_F(DialogTest, AnUnscriptedModalDialogWithoutADisplayIsDismissedAtOnce)
{
    // The test relies on no back end being loaded.
    ASSERT_EQ(ActiveWindowBackEnd(), nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kModalDialog), dialog, RecordingProc, 0), IDCANCEL);
    const std::string said = ::testing::internal::GetCapturedStderr();
    // The message quotes the dialog's caption, "Test", from its template.
    EXPECT_NE(said.find("Dialog \"Test\" without a scripted answer: Escape\n"), std::string::npos) << said;
    EXPECT_TRUE(IsWindowEnabled(dialog));

    // This procedure answers TRUE to every message and calls EndDialog only on WM_APP, which it
    // posts to itself during init. So the dialog ends with 42 rather than IDCANCEL.
    const INT_PTR ended = DialogBoxParamW(
        nullptr, MAKEINTRESOURCEW(kModalDialog), dialog,
        [](HWND modal, UINT message, WPARAM, LPARAM) -> INT_PTR {
            if (message == WM_INITDIALOG)
                PostMessageW(modal, WM_APP, 0, 0);
            if (message == WM_APP)
                EndDialog(modal, 42);
            return TRUE;
        },
        0);
    EXPECT_EQ(ended, 42);
}

// A modal dialog a page opens (a page is a child window) is owned by the
// dialog the page sits in, and that whole dialog takes no input until it
// ends: its buttons, tabs, Enter, Esc and Tab, and the page's own controls.
TEST_F(DialogTest, AModalDialogOpenedFromAPageHoldsTheWholeDialogUntilItEnds)
{
    // The Save button's id inside page 503.
    constexpr int kSave = 40;
    RegisterDialogTemplate(nullptr, 503,
                           DialogTemplate{WS_CHILD | DS_CONTROL,
                                          0,
                                          u"",
                                          0,
                                          0,
                                          80,
                                          40,
                                          u"",
                                          8,
                                          {{kButtonClass, kSave, u"Save...", WS_TABSTOP, 0, 5, 5, 50, 14}}});
    // Two tabs are added, so the first one inserted, 0, is selected; the check inside the modal
    // confirms it stays so.
    for (const char16_t* caption : {u"Configurations", u"About"}) {
        TCITEMW item{TCIF_TEXT, 0, 0, const_cast<LPWSTR>(caption), 0, 0, 0};
        SendMessageW(Item(kTab), TCM_INSERTITEMW, 99, reinterpret_cast<LPARAM>(&item));
    }
    HWND page = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(503), Item(kTab), RecordingProc, 0);
    ASSERT_NE(page, nullptr);
    ShowWindow(page, SW_SHOW);
    HWND save = GetDlgItem(page, kSave);
    SetFocus(save);
    // Keeps only events from the dialog and the page. The modal dialog uses the same
    // RecordingProc, and its own events must not count.
    const auto behind = [&] {
        std::vector<Event> seen;
        for (const Event& e : Events()) {
            if (e.dialog == dialog || e.dialog == page)
                seen.push_back(e);
        }
        return seen;
    };
    // Drops events recorded before the modal opens.
    behind();

    ScriptModalDialog([&](HWND modal) {
        // The page was passed as the owner, but the modal's parent is the top-level dialog around
        // it.
        EXPECT_EQ(GetParent(modal), dialog);
        EXPECT_FALSE(IsWindowEnabled(dialog));
        EXPECT_FALSE(Click(Item(IDCANCEL)));
        EXPECT_FALSE(Click(Item(kCheck)));
        EXPECT_FALSE(ChooseTab(Item(kTab), 1));
        EXPECT_FALSE(PressEnter(dialog));
        EXPECT_FALSE(PressEscape(dialog));
        EXPECT_FALSE(PressTab(dialog));
        EXPECT_FALSE(Click(save));
        // None of the attempts above reached the dialog or the page.
        EXPECT_TRUE(behind().empty());
        EXPECT_EQ(SendMessageW(Item(kTab), TCM_GETCURSEL, 0, 0), 0);
        PressEscape(modal);
    });
    // Esc inside the script ends the modal with IDCANCEL, re-enables the dialog and gives the
    // focus back to Save.
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kModalDialog), page, RecordingProc, 0), IDCANCEL);
    EXPECT_TRUE(IsWindowEnabled(dialog));
    EXPECT_EQ(GetFocus(), save) << "the focus is back where it was";
    EXPECT_TRUE(Click(Item(kCheck)));
    // Removes template 503 so the later tests do not see it.
    UnregisterDialogTemplate(nullptr, 503);
}

TEST_F(DialogTest, ModelessDialogGetsTimersAndStaysAfterOk)
{
    // The timer is driven by the test clock. Advancing it by the 500 ms period makes the timer
    // due, and the PeekMessage loop delivers WM_TIMER.
    plat::ScopedTestClock clock;
    ASSERT_EQ(SetTimer(dialog, 1, 500, nullptr), 1u);
    Events();
    clock->Advance(500);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    EXPECT_EQ(Events(), (std::vector<Event>{{dialog, WM_TIMER, 1, 0, 0}}));

    // Enter presses the default button; EndDialog hides a modeless dialog
    // and leaves its destruction to the owner.
    ASSERT_TRUE(PressEnter(dialog));
    EXPECT_EQ(Events(), (std::vector<Event>{Command(IDOK, BN_CLICKED)}));
    // A modeless dialog is only hidden by EndDialog, not destroyed.
    EXPECT_TRUE(IsWindow(dialog));
    EXPECT_FALSE(IsWindowVisible(dialog));
    KillTimer(dialog, 1);
}

TEST_F(DialogTest, HandlerExceptionsStopAtTheDialog)
{
    g_throwOnClick = true;
    const size_t before = HandlerExceptionCount();
    // Click still succeeds although the handler threw; the exception is counted and goes no
    // further.
    ASSERT_TRUE(Click(Item(kCheck)));
    EXPECT_EQ(HandlerExceptionCount(), before + 1);
    EXPECT_EQ(IsDlgButtonChecked(dialog, kCheck), BST_CHECKED); // the control's own work is done
    g_throwOnClick = false;
    Events();
    Click(Item(kCheck));
    // With throwing turned off, the next click records as usual.
    EXPECT_EQ(Events(), (std::vector<Event>{Command(kCheck, BN_CLICKED)}));
}

TEST(UiScriptTest, MessageBoxesAnswerFromTheScriptOrAsDismissed)
{
    ScopedUiScript script;
    // Each scripted answer is used by one message box, in order.
    ScriptMessageBoxAnswer(IDRETRY);
    EXPECT_EQ(MessageBoxA(nullptr, "Paper jam", "Scan Error", MB_RETRYCANCEL | MB_ICONWARNING | MB_SETFOREGROUND),
              IDRETRY);
    // What the user does before answering happens while the box is up.
    int acted = 0;
    // The action runs during the box's call, not when it is scripted, so acted is still 0 until
    // MessageBoxW.
    ScriptMessageBoxAnswer(IDRETRY, [&] { ++acted; });
    EXPECT_EQ(acted, 0);
    EXPECT_EQ(MessageBoxW(nullptr, u"No paper", u"Scan Error", MB_RETRYCANCEL), IDRETRY);
    EXPECT_EQ(acted, 1);
    // Unscripted, each is answered at once, and a line names what was asked
    // and the answer taken.
    struct Case {
        UINT type;
        int answer;
        const char* name;
    };
    // Unscripted boxes take the answer shown here for each button set and print one line naming
    // the answer.
    for (const Case c : {Case{MB_OK, IDOK, "OK"},
                         {MB_OKCANCEL, IDCANCEL, "Cancel"},
                         {MB_YESNO, IDNO, "No"},
                         {MB_RETRYCANCEL, IDCANCEL, "Cancel"},
                         {MB_YESNOCANCEL, IDCANCEL, "Cancel"},
                         {MB_ABORTRETRYIGNORE, IDABORT, "Abort"}}) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(MessageBoxW(nullptr, u"Unscripted", u"Caption", c.type), c.answer) << c.type;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  std::string("Message box \"Caption\": \"Unscripted\" without a scripted answer: ") + c.name + "\n");
    }
    // The log has one record per box: the two scripted boxes and the six unscripted ones make 8.
    // Record 0 is the first, "Paper jam", with its type flags as passed.
    const std::vector<MessageBoxRecord> log = TakeMessageBoxLog();
    ASSERT_EQ(log.size(), 8u);
    EXPECT_EQ(log[0].text, u"Paper jam");
    EXPECT_EQ(log[0].caption, u"Scan Error");
    EXPECT_EQ(log[0].type, 0x10035u);
}

TEST(UiScriptTest, FileDialogsReturnTheScriptedPath)
{
    ScopedUiScript script;
    // Each call uses one answer, in order: a path, a cancel (nullopt), then a name longer than 8.
    ScriptFileDialogAnswer(u"C:\\Users\\me\\Documents\\Profile.v2.bin");
    ScriptFileDialogAnswer(std::nullopt);
    ScriptFileDialogAnswer(u"C:\\a-rather-long-name.bin");

    char file[MAX_PATH] = "";
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.lpstrFilter = "*.bin\0*.bin\0*.*\0*.*\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrTitle = "Export";
    ofn.lpstrDefExt = "bin";
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    ASSERT_TRUE(GetSaveFileNameA(&ofn));
    EXPECT_STREQ(file, "C:\\Users\\me\\Documents\\Profile.v2.bin");
    // nFileOffset points to the file name after the last backslash. nFileExtension points past the
    // last dot, so "Profile.v2.bin" gives "bin".
    EXPECT_STREQ(file + ofn.nFileOffset, "Profile.v2.bin");
    EXPECT_STREQ(file + ofn.nFileExtension, "bin");

    EXPECT_FALSE(GetOpenFileNameA(&ofn)); // cancelled
    // A cancel returns FALSE with no extended error. A name too long for nMaxFile, 8, returns
    // FALSE with FNERR_BUFFERTOOSMALL.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    ofn.nMaxFile = 8;
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
    // With no scripted answer left, the dialog returns as cancelled.
    EXPECT_FALSE(GetOpenFileNameA(&ofn)); // nothing scripted any more
    EXPECT_EQ(CommDlgExtendedError(), 0u);

    const std::vector<FileDialogRecord> log = TakeFileDialogLog();
    // Four calls were made, so the log has four records. The filter is split at each NUL into its
    // four strings.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_TRUE(log[0].save);
    EXPECT_EQ(log[0].title, u"Export");
    EXPECT_EQ(log[0].filter, (std::vector<std::u16string>{u"*.bin", u"*.bin", u"*.*", u"*.*"}));
    EXPECT_EQ(log[0].flags, 0x806u);
    EXPECT_FALSE(log[1].save);
}

} // namespace
