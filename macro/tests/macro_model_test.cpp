/*
 * Tests the in-memory macro model, TuiMacroClass, and the action editor that CurrentMacroAction
 * returns for the selected macro. The editor writes each change straight into the model's record
 * for that macro. Most tests are tables: each case builds a fresh model from a list, selects a
 * macro, runs some operations, then compares actions, indexes and stored fields. Helpers read the
 * stored actions, the names and the index numbers from the model itself, so they see exactly what
 * was written through. The groups cover the balance check of presses and releases, the delay
 * total, action editing with its clipboard and bounds, and list operations that keep the current
 * index and the open editor tied to the right macro.
 */
#include "macro/macro_model.h"
#include "macro_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace macrotest;

namespace {

constexpr uint8_t A = 'A', B = 'B', C = 'C', D = 'D';

// Reads the actions from the model's record rather than from the editor, so a test can tell that
// an edit actually reached the list.
std::vector<TMACROKEY> StoredActions(const TuiMacroClass& model, int index) {
    const TMACROKEYINFO& info = model.Macros()[static_cast<std::size_t>(index)];
    return std::vector<TMACROKEY>(info.MacroList, info.MacroList + info.MacroListCount);
}

std::vector<std::u16string> Names(const TuiMacroClass& model) {
    std::vector<std::u16string> names;
    for (const TMACROKEYINFO& m : model.Macros())
        names.push_back(MacroName(m));
    return names;
}

// After any change to the list, each record's nMacroIndex must equal its position.
void ExpectRenumbered(const TuiMacroClass& model) {
    for (std::size_t i = 0; i < model.Macros().size(); ++i)
        EXPECT_EQ(model.Macros()[i].nMacroIndex, i);
}

} // namespace

// ---------------------------------------------------------------------------
// Error check and total delay

struct ErrorCase {
    const char* what;
    std::vector<TMACROKEY> actions;
    // The count CheckErrors is expected to return, and also to store as ErrorCount.
    int errors;
};

TEST(MacroErrorCheck, CountsUnbalancedKeys) {
    // Each unmatched event counts once: a second press of a held key, a release with no press, or
    // a key left down. A different second value makes a different key, so a press and release that
    // differ in it count 2. A mouse button left down is not counted, but a mouse release alone is.
    const std::vector<ErrorCase> cases = {
        {"down up", {Down(A), Up(A)}, 0},
        {"down alone", {Down(A)}, 1},
        {"up alone", {Up(A)}, 1},
        {"down twice", {Down(A), Down(A), Up(A)}, 1},
        {"B left down", {Down(A), Down(B), Up(A)}, 1},
        {"up twice", {Down(A), Up(A), Up(A)}, 1},
        {"delays only", {Delay(10), Delay(500)}, 0},
        {"extended differs", {Down(A, 1), Up(A)}, 2},
        {"mouse left down not counted", {Mouse(1, 1)}, 0},
        {"mouse up alone", {Mouse(1, 0)}, 1},
        {"media down twice", {Media(5, 1), Media(5, 1)}, 1},
        // Keyboard and mouse codes share one table of marks.
        {"mouse and key share codes", {Down(1), Mouse(1, 0)}, 0},
        {"pointer moves ignored", {TMACROKEY{MacroKeyPointerMove, 1, 3, 4}}, 0},
    };
    for (const ErrorCase& c : cases) {
        TMACROKEYINFO info{};
        // Only the case's actions are copied; the rest of the record stays zeroed.
        std::copy(c.actions.begin(), c.actions.end(), info.MacroList);
        info.MacroListCount = static_cast<int32_t>(c.actions.size());
        auto list = List({info});
        TuiMacroClass model(*list);
        model.SetMacroListIndex(0);
        // The check both returns the count and stores ErrorCount, and HaveErrors as 0 or 1, in the
        // model's record.
        EXPECT_EQ(model.CurrentMacroAction()->CheckErrors(), c.errors) << c.what;
        EXPECT_EQ(model.Macros()[0].ErrorCount, c.errors) << c.what;
        EXPECT_EQ(model.Macros()[0].HaveErrors, c.errors > 0 ? 1 : 0) << c.what;
    }
}

// The error fields stored with a macro describe its actions after a check and
// after every later write-through: the editor's own copy never brings back
// the fields of an earlier state.
TEST(MacroErrorCheck, ErrorFieldsFollowTheActionsThroughLaterEdits) {
    struct Case {
        const char* what;
        TMACROKEYINFO macro;
        std::function<void(TuiActionsClass&)> edit; // after CheckErrors
        int errors;
    };
    // Balanced actions with error fields set, so a check must clear fields that the actions do not
    // justify.
    TMACROKEYINFO staleFlag = Macro(u"M", {Down(A), Delay(20), Up(A)});
    staleFlag.HaveErrors = 1; // as a profile may hold it
    staleFlag.ErrorCount = 3;
    // Each edit runs after one CheckErrors. The stored fields must match the actions after the
    // edit: kept when only a delay changes, and recomputed when the balance changes or a whole
    // record is taken over.
    const std::vector<Case> cases = {
        {"an error survives a delay edit", Macro(u"M", {Down(A), Delay(20)}),
         [](TuiActionsClass& e) { e.SetDelayValue(1, 500); }, 1},
        {"a repaired macro is not flagged again", staleFlag,
         [](TuiActionsClass& e) { e.SetDelayValue(1, 500); }, 0},
        {"a repair without a new check clears the flag", Macro(u"M", {Down(A)}),
         [](TuiActionsClass& e) { e.InsertActionAfter(Up(A), 1); }, 0},
        {"a new error without a new check sets it", Macro(u"M", {Down(A), Up(A)}),
         [](TuiActionsClass& e) { e.DeleteAction(1); }, 1},
        {"a recording taken over is checked", Macro(u"M", {}),
         [](TuiActionsClass& e) {
             e.SetMacroKeyInfo(Macro(u"M", {Up(B), Up(C)}));
         },
         2},
    };
    for (const Case& c : cases) {
        // The unrelated macro at index 0 catches writes that land in the wrong record.
        auto list = List({Macro(u"other", {}), c.macro});
        TuiMacroClass model(*list);
        model.SetMacroListIndex(1);
        TuiActionsClass& editor = *model.CurrentMacroAction();
        editor.CheckErrors();
        c.edit(editor);
        EXPECT_EQ(model.Macros()[1].ErrorCount, c.errors) << c.what;
        EXPECT_EQ(model.Macros()[1].HaveErrors, c.errors > 0 ? 1 : 0) << c.what;
        // The editor's own record must agree with the model's record.
        EXPECT_EQ(editor.GetMacroKeyInfo().ErrorCount, c.errors) << c.what;
        EXPECT_EQ(model.Macros()[0].HaveErrors, 0) << c.what;
    }
}

TEST(MacroErrorCheck, CheckAllErrorsMarksEveryMacro) {
    auto list = List({Macro(u"ok", {Down(A), Up(A)}), Macro(u"bad", {Up(B), Down(C)})});
    TuiMacroClass model(*list);
    // Checks each macro in the list without one being selected.
    model.CheckAllErrors();
    EXPECT_EQ(model.Macros()[0].HaveErrors, 0);
    EXPECT_EQ(model.Macros()[1].HaveErrors, 1);
    EXPECT_EQ(model.Macros()[1].ErrorCount, 2);
}

TEST(MacroTotalDelay, SumsDelayActionsOnlyWithoutOverflow) {
    // Two maximal delays push the sum past 16 bits. The key action is skipped even though its
    // bytes would read as a value.
    auto list = List({Macro(u"M", {Delay(65535), Down(0xFF, 0xFF), Delay(65535), Delay(10)})});
    TuiMacroClass model(*list);
    model.SetMacroListIndex(0);
    // 65535 × 2 + 10 = 131080, which fits the unsigned result but not 16 bits.
    EXPECT_EQ(model.CurrentMacroAction()->TotalDelay(), 65535u * 2 + 10);
}

// ---------------------------------------------------------------------------
// Action editor: sequences of operations on the macro [A↓ B↓ C↓ D↓]

struct ActionCase {
    const char* what;
    // The editor's current action before the operations run.
    int startIndex;
    std::function<void(TuiActionsClass&)> ops;
    std::vector<TMACROKEY> expected;
    // The current action afterwards, or -1 when no actions remain.
    int expectedIndex;
};

TEST(MacroActions, OperationSequences) {
    // x is a delay, so it can never be confused with any of the four key presses.
    const TMACROKEY a = Down(A), b = Down(B), c = Down(C), d = Down(D), x = Delay(77);
    // Inserting before the current action moves its index up by one. Deleting an earlier one keeps
    // the number, so start 2 on c ends at 2 on d. Inserting at the count is refused, while
    // inserting after the count appends. A cut pastes once, and a refused paste still uses up the
    // cut. SetDelayValue stores 0x1234 low byte first as 0x34, 0x12 and makes the action keyboard
    // type 1.
    const std::vector<ActionCase> cases = {
        {"insert before the current shifts it",
         1,
         [&](TuiActionsClass& e) { e.InsertAction(x, 1); },
         {a, x, b, c, d},
         2},
        {"insert before another leaves it",
         1,
         [&](TuiActionsClass& e) { e.InsertAction(x, 0); },
         {x, a, b, c, d},
         1},
        {"insert at count does nothing",
         0,
         [&](TuiActionsClass& e) { e.InsertAction(x, 4); },
         {a, b, c, d},
         0},
        {"insert after at count appends",
         3,
         [&](TuiActionsClass& e) { e.InsertActionAfter(x, 4); },
         {a, b, c, d, x},
         3},
        {"insert after keeps the index",
         2,
         [&](TuiActionsClass& e) { e.InsertActionAfter(x, 0); },
         {a, x, b, c, d},
         2},
        {"insert after beyond count does nothing",
         0,
         [&](TuiActionsClass& e) { e.InsertActionAfter(x, 5); },
         {a, b, c, d},
         0},
        {"move the current up: it stays current",
         2,
         [&](TuiActionsClass& e) { e.MoveUpAction(2); },
         {a, c, b, d},
         1},
        {"move the one above the current down",
         2,
         [&](TuiActionsClass& e) { e.MoveDownAction(1); },
         {a, c, b, d},
         1},
        {"move an unrelated one",
         0,
         [&](TuiActionsClass& e) { e.MoveDownAction(2); },
         {a, b, d, c},
         0},
        {"up on the first and down on the last do nothing",
         0,
         [&](TuiActionsClass& e) {
             e.MoveUpAction(0);
             e.MoveDownAction(3);
         },
         {a, b, c, d},
         0},
        {"delete the current last",
         3,
         [&](TuiActionsClass& e) { e.DeleteAction(3); },
         {a, b, c},
         2},
        {"delete before the current keeps its number",
         2,
         [&](TuiActionsClass& e) { e.DeleteAction(0); },
         {b, c, d},
         2},
        {"delete everything",
         0,
         [&](TuiActionsClass& e) {
             for (int i = 0; i < 4; ++i)
                 e.DeleteAction(0);
         },
         {},
         -1},
        {"copy pastes repeatedly",
         0,
         [&](TuiActionsClass& e) {
             e.CopyAction(3);
             e.PasteAction(0);
             e.PasteAction(0);
         },
         {d, d, a, b, c, d},
         1},
        {"cut pastes once",
         0,
         [&](TuiActionsClass& e) {
             e.CutAction(3);
             e.PasteAction(1);
             e.PasteAction(1);
         },
         {a, d, b, c},
         0},
        {"cut then a refused paste loses the action",
         0,
         [&](TuiActionsClass& e) {
             e.CutAction(0);
             e.PasteAction(7);
             e.PasteAction(0);
         },
         {b, c, d},
         0},
        {"paste with an empty clipboard does nothing",
         0,
         [&](TuiActionsClass& e) { e.PasteAction(0); },
         {a, b, c, d},
         0},
        {"set delay writes both bytes",
         0,
         [&](TuiActionsClass& e) { e.SetDelayValue(1, 0x1234); },
         {a, TMACROKEY{MacroKeyKeyboard, 1, 0x34, 0x12}, c, d},
         0},
        {"invalid indexes do nothing",
         1,
         [&](TuiActionsClass& e) {
             e.DeleteAction(-1);
             e.DeleteAction(4);
             e.CopyAction(9);
             e.CutAction(-2);
             e.SetDelayValue(4, 5);
             e.SetActionIndex(4);
             e.SetActionIndex(-1);
         },
         {a, b, c, d},
         1},
    };
    // Each case gets the same fresh list, with the unrelated macro at index 0.
    for (const ActionCase& t : cases) {
        auto list = List({Macro(u"other", {x}), Macro(u"M", {a, b, c, d})});
        TuiMacroClass model(*list);
        model.SetMacroListIndex(1);
        TuiActionsClass& editor = *model.CurrentMacroAction();
        editor.SetActionIndex(t.startIndex);
        t.ops(editor);
        EXPECT_EQ(editor.Actions(), t.expected) << t.what;
        EXPECT_EQ(editor.ActionIndex(), t.expectedIndex) << t.what;
        // Every change is already in the owner's list, and nowhere else.
        EXPECT_EQ(StoredActions(model, 1), t.expected) << t.what;
        EXPECT_EQ(StoredActions(model, 0), std::vector<TMACROKEY>{x}) << t.what;
    }
}

// 128 actions fill the editor, and every insertion path is refused once IsFull holds, paste
// included.
TEST(MacroActions, FullEditorRefusesInsertions) {
    TMACROKEYINFO info{};
    for (int i = 0; i < 128; ++i)
        info.MacroList[i] = Delay(static_cast<uint16_t>(i + 10));
    info.MacroListCount = 128;
    auto list = List({info});
    TuiMacroClass model(*list);
    model.SetMacroListIndex(0);
    TuiActionsClass& editor = *model.CurrentMacroAction();
    ASSERT_TRUE(editor.IsFull());
    editor.InsertAction(Down(A), 0);
    editor.InsertActionAfter(Down(A), 128);
    editor.CopyAction(5);
    editor.PasteAction(0);
    EXPECT_EQ(editor.MacroListCount(), 128);
    EXPECT_EQ(editor.Actions()[0], Delay(10));
}

// An editor built straight from a record clamps the count to 0..128: 500 becomes 128 and -3
// becomes 0. The index is then 0, or -1 when there are no actions.
TEST(MacroActions, LoadsOnlyWhatARecordCanHold) {
    TMACROKEYINFO big{};
    big.MacroListCount = 500;
    TMACROKEYINFO negative{};
    negative.MacroListCount = -3;
    TuiActionsClass fromBig(big, nullptr, 0);
    TuiActionsClass fromNegative(negative, nullptr, 0);
    EXPECT_EQ(fromBig.MacroListCount(), 128);
    EXPECT_EQ(fromBig.ActionIndex(), 0);
    EXPECT_EQ(fromNegative.MacroListCount(), 0);
    EXPECT_EQ(fromNegative.ActionIndex(), -1);
    // The clamped count is also what the editor's record reports.
    EXPECT_EQ(fromBig.GetMacroKeyInfo().MacroListCount, 128);
}

TEST(MacroActions, DelayValueOfAnyAction) {
    auto list = List({Macro(u"M", {Down(0x2E, 1), Delay(300)})});
    TuiMacroClass model(*list);
    model.SetMacroListIndex(0);
    // A key action also yields a value from its last two bytes: 0x2E with 1 above it gives 256 +
    // 46 = 302. An index past the end gives 0.
    EXPECT_EQ(model.CurrentMacroAction()->GetDelayValue(0), 1 * 256 + 0x2E);
    EXPECT_EQ(model.CurrentMacroAction()->GetDelayValue(1), 300);
    EXPECT_EQ(model.CurrentMacroAction()->GetDelayValue(2), 0);
}

// SetMacroKeyInfo moves the index to the first action. The rest of the record, loop count and
// entries past the count included, comes from the given record.
TEST(MacroActions, SetMacroKeyInfoReplacesActionsAndKeepsTailOfRecord) {
    auto list = List({Macro(u"M", {Down(A), Up(A), Down(B)})});
    TuiMacroClass model(*list);
    model.SetMacroListIndex(0);
    TuiActionsClass& editor = *model.CurrentMacroAction();
    editor.SetActionIndex(2);
    TMACROKEYINFO recorded = Macro(u"M", {Down(C)});
    recorded.nLoopCount = 7;
    recorded.nAutoAddDelay = 1;
    recorded.MacroList[1] = Up(D); // past the count
    editor.SetMacroKeyInfo(recorded);
    EXPECT_EQ(editor.ActionIndex(), 0);
    const TMACROKEYINFO& stored = model.Macros()[0];
    EXPECT_EQ(stored.MacroListCount, 1);
    EXPECT_EQ(stored.nLoopCount, 7);
    EXPECT_EQ(stored.nAutoAddDelay, 1);
    // Entries past the count are those of the record given.
    EXPECT_EQ(stored.MacroList[1], Up(D));

    // An empty recording leaves no current action.
    editor.SetMacroKeyInfo(Macro(u"M", {}));
    EXPECT_EQ(editor.MacroListCount(), 0);
    EXPECT_EQ(editor.ActionIndex(), -1);
}

// After a replacement the index is 0, or -1 when there are no actions, whatever it was before.
TEST(MacroActions, ActionIndexNeverPointsPastTheLastAction) {
    auto list = List({Macro(u"M", {Down(A), Up(A), Down(B), Up(B)})});
    TuiMacroClass model(*list);
    model.SetMacroListIndex(0);
    TuiActionsClass& editor = *model.CurrentMacroAction();
    editor.SetActionIndex(3);
    editor.SetMacroKeyInfo(Macro(u"M", {Down(C), Up(C)}));
    EXPECT_EQ(editor.ActionIndex(), 0);
    editor.SetActionIndex(1);
    editor.SetMacroKeyInfo(Macro(u"M", {}));
    EXPECT_EQ(editor.ActionIndex(), -1);
    editor.DeleteAction(0); // nothing to delete: still none
    EXPECT_EQ(editor.ActionIndex(), -1);
}

// ---------------------------------------------------------------------------
// Macro list

TEST(MacroList, LoadAppendsAndHandsBackOnlyTheCount) {
    // Loading appends, so loading the same list twice repeats the names. The list index moves to
    // 0, but no editor exists until a macro is selected.
    auto list = List({Macro(u"A", {}), Macro(u"B", {})});
    TuiMacroClass model;
    EXPECT_EQ(model.MacroListIndex(), -1);
    EXPECT_EQ(model.CurrentMacroAction(), nullptr);
    model.SetMacroKeyInfoList(*list);
    model.SetMacroKeyInfoList(*list);
    EXPECT_EQ(Names(model), (std::vector<std::u16string>{u"A", u"B", u"A", u"B"}));
    EXPECT_EQ(model.MacroListIndex(), 0);
    EXPECT_EQ(model.CurrentMacroAction(), nullptr);

    auto out = List({});
    out->MacroInfos[5] = Macro(u"keep", {Down(A)});
    // Only the count and slots below it are written; slot 5 keeps the caller's record.
    model.GetMacroKeyInfoList(*out);
    EXPECT_EQ(out->nMacroInfoCount, 4);
    EXPECT_EQ(MacroName(out->MacroInfos[3]), u"B");
    EXPECT_EQ(MacroName(out->MacroInfos[5]), u"keep");

    // A count beyond the 21 slots reads only the slots.
    list->nMacroInfoCount = 60000;
    TuiMacroClass big(*list);
    EXPECT_EQ(big.MacroListCount(), 21);
}

TEST(MacroList, CreateDeleteAndIndexRules) {
    TuiMacroClass model;
    // Each new macro becomes current, so after twenty the index is 19 and IsFull holds.
    for (char16_t c = u'a'; c < u'a' + 20; ++c)
        model.CreateNewMacro(std::u16string(1, c));
    EXPECT_TRUE(model.IsFull());
    EXPECT_EQ(model.MacroListIndex(), 19);
    ExpectRenumbered(model);
    model.CreateNewMacro(u"21st"); // the editor checks IsFull, not the model
    EXPECT_EQ(model.MacroListCount(), 21);
    // The model still takes a 22nd macro, so it holds 22 while the copy out is cut to 21. The
    // index is 21 here, which is why the deletes below leave it at 19.
    model.CreateNewMacro(u"22nd");
    auto out = List({});
    model.GetMacroKeyInfoList(*out);
    EXPECT_EQ(out->nMacroInfoCount, 21); // never more than the list holds

    model.DeleteMacro(21);
    model.DeleteMacro(20);
    EXPECT_EQ(model.MacroListIndex(), 19); // was past the end: now the new last
    // Deleting before the current macro moves its index down by one, from 19 to 18.
    model.DeleteMacro(0);
    EXPECT_EQ(model.MacroListIndex(), 18);
    ExpectRenumbered(model);
    model.SetMacroListIndex(3);
    // Deleting after the current macro leaves its index alone.
    model.DeleteMacro(10);
    EXPECT_EQ(model.MacroListIndex(), 3);
    // Out-of-range indexes are ignored, so the count stays at 18.
    model.DeleteMacro(-1);
    model.DeleteMacro(99);
    EXPECT_EQ(model.MacroListCount(), 18);
    while (!model.IsEmpty())
        model.DeleteMacro(0);
    // With no macros left there is no current one, and GetCurrentMacroKeyItem fails without
    // touching its argument.
    EXPECT_EQ(model.MacroListIndex(), -1);
    TMACROKEYINFO untouched = Macro(u"mine", {});
    EXPECT_FALSE(model.GetCurrentMacroKeyItem(untouched));
    EXPECT_EQ(MacroName(untouched), u"mine");
}

TEST(MacroList, NamesAreExactAndCutTo50Units) {
    TuiMacroClass model;
    model.CreateNewMacro(u"Dup");
    model.CreateNewMacro(u"dup");
    model.CreateNewMacro(u"Dup");
    // The lookup is exact and case-sensitive and returns the first match. MacroExists also needs
    // the whole name.
    EXPECT_EQ(model.IndexOfMacroName(u"Dup"), 0);
    EXPECT_EQ(model.IndexOfMacroName(u"DUP"), -1);
    EXPECT_FALSE(model.MacroExists(u"Du"));
    // Renaming by index tells the duplicates apart, and deleting by name then removes just that
    // one.
    model.ReNameMacro(u"first", 0);
    model.ReNameMacro(u"second", 2);
    model.DeleteMacro(u"first");
    EXPECT_EQ(Names(model), (std::vector<std::u16string>{u"dup", u"second"}));

    const std::u16string sixty(60, u'x');
    // A 60-unit name is cut to 50, with the last unit taking the final slot and no terminator.
    model.CreateNewMacro(sixty);
    const TMACROKEYINFO& m = model.Macros().back();
    EXPECT_EQ(MacroName(m), sixty.substr(0, 50));
    EXPECT_NE(m.szMacroName[49], u'\0');
    // A shorter name after a 50-unit one must read back with nothing left over from the longer
    // name.
    model.ReNameMacro(u"short", 2);
    EXPECT_EQ(MacroName(model.Macros()[2]), u"short");
    EXPECT_TRUE(model.MacroExists(u"short"));
}

struct MoveCase {
    const char* what;
    int current;
    std::function<void(TuiMacroClass&)> move;
    std::vector<std::u16string> order;
    int expectedCurrent;
};

TEST(MacroList, MovesKeepTheCurrentMacro) {
    // Moving the current macro carries the index with it. Moving a neighbour past it shifts the
    // index the opposite way. Other moves, and moves off either end, leave the index alone.
    const std::vector<MoveCase> cases = {
        {"current up", 2, [](TuiMacroClass& m) { m.MoveUpMacro(2); }, {u"a", u"c", u"b", u"d"}, 1},
        {"neighbour of current down",
         2,
         [](TuiMacroClass& m) { m.MoveDownMacro(1); },
         {u"a", u"c", u"b", u"d"},
         1},
        {"neighbour of current up",
         1,
         [](TuiMacroClass& m) { m.MoveUpMacro(2); },
         {u"a", u"c", u"b", u"d"},
         2},
        {"unrelated", 0, [](TuiMacroClass& m) { m.MoveDownMacro(2); }, {u"a", u"b", u"d", u"c"}, 0},
        {"first up, last down",
         0,
         [](TuiMacroClass& m) {
             m.MoveUpMacro(0);
             m.MoveDownMacro(3);
         },
         {u"a", u"b", u"c", u"d"},
         0},
    };
    for (const MoveCase& c : cases) {
        auto list = List({Macro(u"a", {}), Macro(u"b", {}), Macro(u"c", {}), Macro(u"d", {})});
        TuiMacroClass model(*list);
        model.SetMacroListIndex(c.current);
        c.move(model);
        EXPECT_EQ(Names(model), c.order) << c.what;
        EXPECT_EQ(model.MacroListIndex(), c.expectedCurrent) << c.what;
        ExpectRenumbered(model);
    }
}

// The editor follows its macro's record rather than a position. After a move it edits the new
// slot, and after the macro is deleted its edits reach no record at all.
TEST(MacroList, OpenEditorNeverWritesIntoAnotherMacro) {
    auto list = List({Macro(u"a", {Down(A)}), Macro(u"b", {Down(B)}), Macro(u"c", {Down(C)})});
    TuiMacroClass model(*list);
    model.SetMacroListIndex(1);
    TuiActionsClass* editor = model.CurrentMacroAction();
    model.MoveUpMacro(1); // b now first; the editor follows it
    // Index 1 is the count here, so the action is appended.
    editor->InsertActionAfter(Up(B), 1);
    EXPECT_EQ(StoredActions(model, 0), (std::vector<TMACROKEY>{Down(B), Up(B)}));
    EXPECT_EQ(StoredActions(model, 1), std::vector<TMACROKEY>{Down(A)});

    model.DeleteMacro(0); // the editor's own macro is gone
    editor->InsertActionAfter(Down(D), 2);
    EXPECT_EQ(Names(model), (std::vector<std::u16string>{u"a", u"c"}));
    EXPECT_EQ(StoredActions(model, 0), std::vector<TMACROKEY>{Down(A)});
    EXPECT_EQ(StoredActions(model, 1), std::vector<TMACROKEY>{Down(C)});
}

// Only the recording's actions are taken, inserted after the given action of the current macro;
// its name and loop count are ignored.
TEST(MacroList, InsertRecordedActionsIntoTheCurrentMacro) {
    auto list = List({Macro(u"a", {Down(A), Up(A)})});
    TuiMacroClass model(*list);
    model.SetMacroListIndex(0);
    TMACROKEYINFO recorded = Macro(u"ignored", {Down(B), Up(B)});
    recorded.nLoopCount = 9;
    // Filling the clipboard first shows, by its loss, that the insert rebuilt the editor.
    model.CurrentMacroAction()->CopyAction(0);
    model.InsertMacroAfter(recorded, 0);
    EXPECT_EQ(StoredActions(model, 0), (std::vector<TMACROKEY>{Down(A), Down(B), Up(B), Up(A)}));
    EXPECT_EQ(model.Macros()[0].nLoopCount, 0);
    EXPECT_EQ(MacroName(model.Macros()[0]), u"a");
    EXPECT_FALSE(model.CurrentMacroAction()->HasClipboard()); // editor replaced

    // InsertMacro places the actions before the given index, where InsertMacroAfter places them
    // after it.
    model.InsertMacro(Macro(u"", {Down(C), Up(C)}), 1);
    EXPECT_EQ(StoredActions(model, 0),
              (std::vector<TMACROKEY>{Down(A), Down(C), Up(C), Down(B), Up(B), Up(A)}));

    // Only what fits goes in.
    TMACROKEYINFO many{};
    for (int i = 0; i < 128; ++i)
        many.MacroList[i] = Delay(10);
    many.MacroListCount = 128;
    // Six actions leave room for 122 of the 128 delays; the remaining six are dropped.
    model.InsertMacroAfter(many, 5);
    EXPECT_EQ(model.Macros()[0].MacroListCount, 128);
    EXPECT_EQ(StoredActions(model, 0)[5], Up(A));
    EXPECT_EQ(StoredActions(model, 0)[6], Delay(10));
}

// When the macro has no actions, the whole recording goes in, whatever index is passed.
TEST(MacroList, InsertAfterIntoAnEmptyMacroKeepsTheWholeRecording) {
    const TMACROKEYINFO recorded = Macro(u"", {Down(B), Delay(40), Up(B)});
    const std::vector<TMACROKEY> all = {Down(B), Delay(40), Up(B)};
    // A macro made empty by an earlier recording, and one created empty; the
    // editor passes its ActionIndex, and a stale index must not matter.
    for (int stale : {-1, 0, 2}) {
        auto list = List({Macro(u"a", {Down(A), Up(A), Down(C)})});
        TuiMacroClass model(*list);
        model.SetMacroListIndex(0);
        model.CurrentMacroAction()->SetActionIndex(2);
        model.CurrentMacroAction()->SetMacroKeyInfo(Macro(u"a", {}));
        model.InsertMacroAfter(recorded, stale);
        EXPECT_EQ(StoredActions(model, 0), all) << stale;
    }
    TuiMacroClass fresh;
    fresh.CreateNewMacro(u"new");
    fresh.SetMacroListIndex(0);
    // A new macro's editor starts with no actions, and the insert leaves its index on the first
    // action.
    fresh.InsertMacroAfter(recorded, fresh.CurrentMacroAction()->ActionIndex());
    EXPECT_EQ(StoredActions(fresh, 0), all);
    EXPECT_EQ(fresh.CurrentMacroAction()->ActionIndex(), 0);

    // Before the first action of a macro that has some.
    fresh.InsertMacroAfter(Macro(u"", {Down(D), Up(D)}), -1);
    EXPECT_EQ(StoredActions(fresh, 0),
              (std::vector<TMACROKEY>{Down(D), Up(D), Down(B), Delay(40), Up(B)}));
}

// SetMacroLoopValue stores the loop count in the given macro and rebuilds the editor, dropping its
// clipboard.
TEST(MacroList, LoopValueAndSaveBackReplaceTheEditor) {
    auto list = List({Macro(u"a", {Down(A), Up(A)}), Macro(u"b", {})});
    TuiMacroClass model(*list);
    model.SetMacroListIndex(0);
    model.CurrentMacroAction()->CopyAction(1);
    model.SetMacroLoopValue(0, 255);
    EXPECT_EQ(model.Macros()[0].nLoopCount, 255);
    EXPECT_FALSE(model.CurrentMacroAction()->HasClipboard());
    model.SetMacroLoopValue(5, 3); // invalid: nothing
    EXPECT_EQ(model.Macros()[1].nLoopCount, 0);

    TMACROKEYINFO replaced = Macro(u"z", {Down(D)});
    // The whole current record, name included, is replaced, and the editor then shows the new
    // actions.
    model.SaveBackCurrentMacroKeyInfo(replaced);
    EXPECT_EQ(Names(model), (std::vector<std::u16string>{u"z", u"b"}));
    EXPECT_EQ(model.CurrentMacroAction()->Actions(), std::vector<TMACROKEY>{Down(D)});
    TMACROKEYINFO current{};
    ASSERT_TRUE(model.GetCurrentMacroKeyItem(current));
    EXPECT_EQ(MacroName(current), u"z");
}
