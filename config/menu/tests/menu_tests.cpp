// The skinned popup menu on real widgets: numbering, hover, clicks, keys,
// placement and sizes.
#include "config/menu/button_function_menu.h"
#include "config/menu/menu_picture.h"
#include "config/menu/ui_menu_box.h"
#include "config/menu/ui_menu_ex.h"

#include "skin/style.h"

#include "testing/qt/qt_test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Registered at static initialisation, before any test runs; this is where the QApplication for
// every test of this binary comes from, function_tests.cpp included.
const auto* const kApp = velkoran::testing::addQtEnvironment<QApplication>();

using velkoran::testing::waitForCount;

// A window with one button to show the menu beside, and a menu with
// "A", "B" (subitems "B1".."B3"), "C", "Delta".
class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The selected menu ID is static and shared by all menus, so an earlier ShowMainMenu(id,
        // ...) would otherwise preselect a row here.
        TuiMenuEx::SetSelectedMenuID(0);
        window = std::make_unique<QWidget>();
        window->setGeometry(40, 40, 200, 200);
        button = new QPushButton(QStringLiteral("target"), window.get());
        button->setGeometry(10, 80, 100, 30);
        window->show();
        // Placement and mapToGlobal below depend on the window being on screen with its final
        // geometry.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        menu = std::make_unique<TuiMenuEx>();
        // Top rows get IDs A=1, B=2, C=3, Delta=4; B's subitems get 201, 202 and 203.
        menu->Items().Add(QStringLiteral("A"));
        auto& b = menu->Items().Add(QStringLiteral("B"));
        for (const char* caption : {"B1", "B2", "B3"})
            b.SubItems().Add(QString::fromLatin1(caption));
        menu->Items().Add(QStringLiteral("C"));
        menu->Items().Add(QStringLiteral("Delta"));
        // Records the item's Name, not its caption, together with its ID; a submenu click on "B3"
        // records "Item3" and 203.
        menu->OnItemsClick = [this](TuiMenuEx*, const QString& name, quint32 id, void*, int) {
            clicks.push_back({name, id});
        };
    }

    void TearDown() override {
        // The menu goes first, while the button it was shown beside still exists.
        menu.reset();
        window.reset();
    }

    void open() {
        QSignalSpy shown(menu.get(), &TuiMenuEx::levelShown);
        menu->ShowMainMenu(button, TuiMenuEx::Placement::Right);
        ASSERT_TRUE(menu->IsOpen());
        // Mouse and key events sent before the popup is exposed could miss it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu->Items().Popup()));
    }

    static QWidget* viewport(TuiMenuItemsEx& level) { return level.Box()->viewport(); }
    static QPoint rowCentre(TuiMenuItemsEx& level, int row) {
        return level.Box()->visualRect(level.Box()->model()->index(row, 0)).center();
    }
    // Two moves: a move to where the pointer already is (left there by an
    // earlier case) is not delivered.
    void hover(TuiMenuItemsEx& level, int row) {
        QTest::mouseMove(viewport(level), rowCentre(level, row) - QPoint(0, 1));
        QTest::mouseMove(viewport(level), rowCentre(level, row));
    }

    std::unique_ptr<QWidget> window;
    QPushButton* button = nullptr;
    std::unique_ptr<TuiMenuEx> menu;
    struct Click {
        QString name;
        quint32 id;
    };
    std::vector<Click> clicks;
};

TEST(MenuItems, NamesAndIdsFollowThePosition) {
    TuiMenuEx menu;
    auto& top = menu.Items();
    top.Add(QStringLiteral("one"));
    auto& second = top.Add(QStringLiteral("two"));
    second.SubItems().Add();
    second.SubItems().Add();
    auto& third = second.SubItems().Add();
    // Third subitem of the second row: 2 * 100 + 3 = 203.
    EXPECT_EQ(third.ItemID(), 203u);
    EXPECT_EQ(third.Name, QStringLiteral("Item3"));
    auto& deep = third.SubItems().Add();
    // One level deeper: 203 * 100 + 1 = 20301.
    EXPECT_EQ(deep.ItemID(), 20301u);

    // A taken name (in any case) is skipped; a freed one is used again.
    top.Items(0).Name = QStringLiteral("ITEM3");
    // The names are now "ITEM3" and "Item2", so Item1 is free and becomes ID 1; after it, "ITEM3"
    // counts as Item3, so the next free number is 4.
    EXPECT_EQ(top.Add().ItemID(), 1u);
    EXPECT_EQ(top.Add().ItemID(), 4u);
    top.Delete(1);
    // Deleting row 1 frees "Item2", the smallest free name again.
    EXPECT_EQ(top.Add().Name, QStringLiteral("Item2"));

    // Cleared subitems are numbered from 1 again.
    FillButtonFunctionMenu(menu);
    // Row 13 is "Macro Keys", ID 14; its subitem "Macro Manager" is 1401.
    auto& macros = menu.Items().Items(13).SubItems();
    EXPECT_EQ(macros.Items(0).ItemID(), 1401u);
    macros.Clear();
    for (int i = 0; i < 3; ++i)
        macros.Add(QStringLiteral("Macro<m%1>").arg(i));
    // After Clear the three macros are numbered Item1..Item3 again, i.e. 1401..1403.
    EXPECT_EQ(macros.Items(0).ItemID(), 1401u);
    EXPECT_EQ(macros.Items(2).ItemID(), 1403u);
    const auto& shortcuts = menu.Items().Items(14);
    EXPECT_EQ(shortcuts.Caption, QStringLiteral("Shortcuts"));
    // Shortcuts (15) > Basic Command (1) > Cut (1) gives 150101.
    EXPECT_EQ(shortcuts.SubItems().Items(0).SubItems().Items(0).ItemID(), 150101u);
    EXPECT_EQ(shortcuts.SubItems().Items(0).SubItems().Items(1).Caption, QStringLiteral("Copy"));
    // Shortcuts (15) > Media Command (3) > Mute (7) gives 150307.
    EXPECT_EQ(shortcuts.SubItems().Items(2).SubItems().Items(6).ItemID(), 150307u);
    EXPECT_EQ(menu.Items().Items(16).Caption, QStringLiteral("Disabled"));
    EXPECT_EQ(menu.Items().Items(16).ItemID(), 17u);

    // Assigning copies the whole tree with its IDs.
    TuiMenuEx copy;
    copy.SetItems(menu.Items());
    // Shortcuts (15) > Advanced Command (2) > Show Desktop (5) gives 150205, found in the copy.
    EXPECT_EQ(copy.Items().FindByID(150205)->Caption, QStringLiteral("Show Desktop"));
}

TEST_F(MenuTest, HoverOpensSubmenuAndClickOnItReportsNothing) {
    open();
    auto& b = menu->Items().Items(1).SubItems();
    // Hovering "B", a row with subitems, opens its level, so two levels are open.
    hover(menu->Items(), 1);
    ASSERT_TRUE(b.IsOpen());
    EXPECT_EQ(menu->OpenLevels().size(), 2u);

    // Its row with subitems: press and release report nothing, all stays open.
    QSignalSpy clicked(menu.get(), &TuiMenuEx::itemClicked);
    // A press and release on a row with subitems emit no itemClicked and close nothing.
    QTest::mouseClick(viewport(menu->Items()), Qt::LeftButton, {}, rowCentre(menu->Items(), 1));
    EXPECT_TRUE(velkoran::testing::staysQuiet(clicked, 50));
    EXPECT_TRUE(b.IsOpen());

    // Moving to a leaf row of the top level closes the submenu.
    hover(menu->Items(), 2);
    EXPECT_FALSE(b.IsOpen());
    EXPECT_TRUE(menu->Items().IsOpen());

    // Back on "B", then into the submenu and click its third row.
    hover(menu->Items(), 1);
    ASSERT_TRUE(b.IsOpen());
    // The row is hovered before the click so the press lands on a row already selected in the open
    // submenu.
    hover(b, 2);
    QTest::mouseClick(viewport(b), Qt::LeftButton, {}, rowCentre(b, 2));
    ASSERT_TRUE(waitForCount(clicked, 1));
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].id, 203u);
    EXPECT_EQ(clicks[0].name, QStringLiteral("Item3"));
    EXPECT_FALSE(menu->IsOpen());
    // The level of the click keeps its row, the others forget theirs.
    EXPECT_EQ(b.ItemIndex(), 2);
    // -1 means no selected row on the top level after the pick.
    EXPECT_EQ(menu->Items().ItemIndex(), -1);
}

TEST_F(MenuTest, PressOnOneRowReleaseOnAnotherReportsNothingAndCloses) {
    open();
    QSignalSpy closed(menu.get(), &TuiMenuEx::menuClosed);
    QSignalSpy clicked(menu.get(), &TuiMenuEx::itemClicked);
    QWidget* list = viewport(menu->Items());
    QTest::mousePress(list, Qt::LeftButton, {}, rowCentre(menu->Items(), 0));
    QTest::mouseMove(list, rowCentre(menu->Items(), 2));
    // The release lands on a different row from the press, so no item is picked, yet the whole
    // menu closes.
    QTest::mouseRelease(list, Qt::LeftButton, {}, rowCentre(menu->Items(), 2));
    ASSERT_TRUE(waitForCount(closed, 1));
    EXPECT_FALSE(menu->IsOpen());
    EXPECT_TRUE(velkoran::testing::staysQuiet(clicked, 50));
    EXPECT_TRUE(clicks.empty());

    // A press in a submenu released on a leaf of the top level: the same.
    open();
    hover(menu->Items(), 1);
    auto& b = menu->Items().Items(1).SubItems();
    ASSERT_TRUE(b.IsOpen());
    QTest::mousePress(viewport(b), Qt::LeftButton, {}, rowCentre(b, 0));
    const QPoint onA = list->mapToGlobal(rowCentre(menu->Items(), 0));
    // The release point is the global centre of "A" mapped into the submenu's viewport, so the
    // release reaches the submenu but lies over the top level.
    QTest::mouseRelease(viewport(b), Qt::LeftButton, {}, viewport(b)->mapFromGlobal(onA));
    ASSERT_TRUE(waitForCount(closed, 2));
    EXPECT_TRUE(clicks.empty());
}

TEST_F(MenuTest, ClickOnLeafReportsItAndItsItemClickWins) {
    int ownClicks = 0;
    menu->Items().Items(2).OnClick = [&](TuiMenuItemEx* item, void*, int) {
        EXPECT_EQ(item->Caption, QStringLiteral("C"));
        ++ownClicks;
    };
    open();
    QSignalSpy clicked(menu.get(), &TuiMenuEx::itemClicked);
    QTest::mouseClick(viewport(menu->Items()), Qt::LeftButton, {}, rowCentre(menu->Items(), 2));
    // itemClicked still fires, but the item's own OnClick replaces the menu's OnItemsClick, so
    // `clicks` stays empty.
    ASSERT_TRUE(waitForCount(clicked, 1));
    EXPECT_EQ(ownClicks, 1);
    EXPECT_TRUE(clicks.empty());

    open();
    // The chosen row is still selected at the next opening.
    EXPECT_EQ(menu->Items().Box()->ItemIndex(), 2);
    QTest::mouseClick(viewport(menu->Items()), Qt::LeftButton, {}, rowCentre(menu->Items(), 0));
    ASSERT_TRUE(waitForCount(clicked, 2));
    ASSERT_EQ(clicks.size(), 1u);
    // "A" has no OnClick, so the menu's handler reports its ID 1.
    EXPECT_EQ(clicks[0].id, 1u);
}

TEST_F(MenuTest, PressOutsideClosesEveryLevel) {
    open();
    hover(menu->Items(), 1);
    ASSERT_EQ(menu->OpenLevels().size(), 2u);
    QSignalSpy closed(menu.get(), &TuiMenuEx::menuClosed);
    auto& b = menu->Items().Items(1).SubItems();
    // Global (5,5) lies left of and above the window at (40,40), so it is outside the window and
    // both levels; the click is sent to the submenu popup at that point.
    const QPoint outside = b.Popup()->mapFromGlobal(QPoint(5, 5));
    QTest::mouseClick(b.Popup(), Qt::LeftButton, {}, outside);
    ASSERT_TRUE(waitForCount(closed, 1));
    EXPECT_FALSE(menu->Items().IsOpen());
    EXPECT_TRUE(clicks.empty());
}

TEST_F(MenuTest, KeysMoveTheSelectionAndSpacePicks) {
    open();
    QWidget* list = menu->Items().Box();
    auto index = [&] { return menu->Items().ItemIndex(); };
    struct Step {
        Qt::Key key;
        int expected;
    };
    // First letters (any case), Home, End, arrows clamped at both ends.
    const Step steps[] = {{Qt::Key_D, 3},    {Qt::Key_Home, 0},  {Qt::Key_Up, 0},
                          {Qt::Key_Down, 1}, {Qt::Key_Right, 2}, {Qt::Key_Left, 1},
                          {Qt::Key_End, 3},  {Qt::Key_Down, 3},  {Qt::Key_C, 2}};
    for (const auto& step : steps) {
        QTest::keyClick(list, step.key);
        EXPECT_EQ(index(), step.expected) << QTest::toString(step.key);
    }
    QTest::keyClick(list, 'a');
    EXPECT_EQ(index(), 0);
    // An unmatched letter leaves the selection where it was.
    QTest::keyClick(list, 'z'); // no row starts with it
    EXPECT_EQ(index(), 0);

    // Enter does nothing.
    QSignalSpy clicked(menu.get(), &TuiMenuEx::itemClicked);
    QTest::keyClick(list, Qt::Key_Return);
    QTest::keyClick(list, Qt::Key_Enter);
    EXPECT_TRUE(velkoran::testing::staysQuiet(clicked, 50));
    EXPECT_TRUE(menu->IsOpen());

    // Space on a row with subitems opens them, in the submenu it picks.
    QTest::keyClick(list, Qt::Key_B);
    // Space on "B" opens its level with the first row selected; End then moves to "B3", and Space
    // there picks 203 and closes every level.
    QTest::keyClick(list, Qt::Key_Space);
    auto& b = menu->Items().Items(1).SubItems();
    ASSERT_TRUE(b.IsOpen());
    EXPECT_EQ(b.ItemIndex(), 0);
    QTest::keyClick(b.Box(), Qt::Key_End);
    QTest::keyClick(b.Box(), Qt::Key_Space);
    ASSERT_TRUE(waitForCount(clicked, 1));
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].id, 203u);
    EXPECT_FALSE(menu->IsOpen());
}

TEST_F(MenuTest, EscapeClosesTheInnermostLevel) {
    open();
    hover(menu->Items(), 1);
    auto& b = menu->Items().Items(1).SubItems();
    ASSERT_TRUE(b.IsOpen());
    // Escape closes only the level that has the key focus; the top level stays open.
    QTest::keyClick(b.Box(), Qt::Key_Escape);
    EXPECT_FALSE(b.IsOpen());
    EXPECT_TRUE(menu->Items().IsOpen());
    EXPECT_EQ(menu->OpenLevels().size(), 1u);
    QSignalSpy closed(menu.get(), &TuiMenuEx::menuClosed);
    QTest::keyClick(menu->Items().Box(), Qt::Key_Escape);
    ASSERT_TRUE(waitForCount(closed, 1));
    EXPECT_FALSE(menu->IsOpen());
}

TEST_F(MenuTest, SelectedMenuIdSelectsTheRowWhenBuilt) {
    // ID 4 is stored as the static selected ID and selects the row with that ID, "Delta" at index
    // 3.
    menu->ShowMainMenu(4, button, TuiMenuEx::Placement::Right);
    EXPECT_EQ(TuiMenuEx::SelectedMenuID(), 4);
    EXPECT_EQ(menu->Items().ItemIndex(), 3);
    menu->CloseMenu();
    // An ID with a non-zero upper half selects nothing by ID.
    menu->Items().SetItemIndex(0);
    // Only the lower 32 bits are compared to item IDs; with bit 32 set nothing matches and row 0
    // set just before stays selected.
    menu->ShowMainMenu((qint64(1) << 32) | 4, button, TuiMenuEx::Placement::Right);
    EXPECT_EQ(menu->Items().ItemIndex(), 0);
    menu->CloseMenu();
    // SelectionID is the caller's: showing neither reads nor changes it.
    menu->SelectionID = 77;
    menu->ShowMainMenu(203, button, TuiMenuEx::Placement::Right);
    EXPECT_EQ(menu->SelectionID, 77u);
    hover(menu->Items(), 1);
    // ID 203 selects "B3" (index 2) when B's level is built by the hover.
    EXPECT_EQ(menu->Items().Items(1).SubItems().ItemIndex(), 2);
}

TEST_F(MenuTest, RowHeightsAndWidth) {
    struct Case {
        bool custom;
        double itemHeight;
        int expected;
    };
    // Without custom parameters rows are 40 high whatever ItemHeight says; with them a height of
    // 12 is raised to 20 and 30 stays 30.
    for (const Case c : {Case{false, 30, 40}, Case{true, 12, 20}, Case{true, 30, 30}}) {
        menu->UseCustomMenuParams = c.custom;
        menu->Parameters().ItemHeight = c.itemHeight;
        open();
        TuiMenuBox* box = menu->Items().Box();
        EXPECT_EQ(box->visualRect(box->model()->index(0, 0)).height(), c.expected);
        // Four rows plus 5, e.g. 4 * 40 + 5 = 165.
        EXPECT_EQ(menu->Items().Popup()->height(), 4 * c.expected + 5);
        menu->CloseMenu();
    }
    // An item of its own height; the widest caption (most characters) sets
    // the width: its width in the row font plus 100.
    menu->UseCustomMenuParams = true;
    menu->Parameters().ItemHeight = 20;
    menu->Items().Items(0).ItemHeight = 33;
    menu->Items().Add(QStringLiteral("A much longer caption"));
    open();
    TuiMenuBox* box = menu->Items().Box();
    EXPECT_EQ(box->visualRect(box->model()->index(0, 0)).height(), 33);
    // The first row uses its own 33, the other four the menu's 20: 33 + 80 + 5 = 118.
    EXPECT_EQ(menu->Items().Popup()->height(), 33 + 4 * 20 + 5);
    const int expected =
        QFontMetrics(menu->Parameters().ItemFont).horizontalAdvance("A much longer caption") + 100;
    EXPECT_EQ(menu->Items().Popup()->width(), expected);
}

TEST_F(MenuTest, PlacementBesideTargetAndMovedAtTheRightEdge) {
    open();
    const QRect target(button->mapToGlobal(QPoint(0, 0)), button->size());
    const QRect popup = menu->Items().Popup()->geometry();
    EXPECT_EQ(popup.left(), target.right() + 1);
    EXPECT_NEAR(popup.center().y(), target.center().y(), 1);
    menu->CloseMenu();

    // Near the right screen edge: left by the target's width, 20 down.
    const QRect screen = window->screen()->availableGeometry();
    const int width = menu->Items().Popup()->width();
    // The button lies 10 pixels into the window and is 100 wide, so its right edge ends 50 pixels
    // past where a popup of this width still fits beside it.
    window->move(screen.left() + screen.width() - width - 60, 40);
    QCoreApplication::processEvents();
    open();
    const QRect moved(button->mapToGlobal(QPoint(0, 0)), button->size());
    ASSERT_GE(moved.left() + moved.width() + width, screen.left() + screen.width());
    const QRect shown = menu->Items().Popup()->geometry();
    // moved.right() + 1 - moved.width() equals moved.left(), so the popup's left edge lines up
    // with the button's left edge.
    EXPECT_EQ(shown.left(), moved.right() + 1 - moved.width());
    EXPECT_NEAR(shown.center().y(), moved.center().y() + 20, 1);
}

TEST_F(MenuTest, PopupAtTheMouseOpensThereAndStaysOnScreen) {
    const QPoint mouse = button->mapToGlobal(QPoint(5, 5));
    menu->PopupAt(button, mouse);
    ASSERT_TRUE(menu->IsOpen());
    EXPECT_EQ(menu->Items().Popup()->pos(), mouse);
    // The popup parent is the window that holds the button, not the button itself.
    EXPECT_EQ(menu->PopupParent(), window.get());
    // The level is built as beside a target, and picks like it.
    QTest::mouseClick(viewport(menu->Items()), Qt::LeftButton, {}, rowCentre(menu->Items(), 2));
    ASSERT_EQ(clicks.size(), 1u);
    // Row 2 is "C", ID 3; the click closes the menu as beside a target.
    EXPECT_EQ(clicks[0].id, 3u);
    EXPECT_FALSE(menu->IsOpen());

    // At the bottom-right corner of the screen it moves inward.
    const QRect screen = window->screen()->availableGeometry();
    menu->PopupAt(button, screen.bottomRight());
    const QRect shown = menu->Items().Popup()->geometry();
    // A popup at the bottom-right corner would run off screen, so it is moved until its right and
    // bottom edges meet the screen's.
    EXPECT_EQ(shown.right(), screen.right());
    EXPECT_EQ(shown.bottom(), screen.bottom());
}

TEST_F(MenuTest, RowsAreSeenByScreenReaders) {
    open();
    TuiMenuBox* box = menu->Items().Box();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(box);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_GE(list->childCount(), 4);
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), QStringLiteral("A"));
    // Row 1 ("B") has subitems, so its description tells the screen reader it opens a submenu.
    EXPECT_EQ(list->child(1)->text(QAccessible::Description), QStringLiteral("Opens a submenu"));
}

TEST(MenuPicture, RendersTheMenuWithASubmenuOpen) {
    // The skin style is applied to the application before rendering, as the main window uses it.
    velkoran::skin::applyStyle(*qApp);
    const QImage image = RenderMenuPicture();
    ASSERT_FALSE(image.isNull());
    // Window plus three levels side by side.
    EXPECT_GT(image.width(), 500);
    const QString folder = qEnvironmentVariable("VELKORAN_SCREENSHOT_DIR");
    // The image is written out only when VELKORAN_SCREENSHOT_DIR names a folder.
    if (!folder.isEmpty()) {
        EXPECT_TRUE(image.save(folder + QStringLiteral("/menu.png")));
    }
}

} // namespace
