// Function items with their buffers, the menu's click data, and the bitmap
// slicer of the state buttons.
#include "config/menu/function_manager.h"
#include "config/menu/ui_menu_box.h"
#include "config/menu/ui_menu_ex.h"
#include "config/menu/ui_stream.h"

#include "skin/buttons.h"

#include "testing/qt/qt_test_support.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

// The application of this binary is made in menu_tests.cpp.

TEST(FunctionManager, ItemsOwnACopyOfTheirBuffer) {
    TuiFunctionManager manager;
    auto& first = manager.Items().Add();
    auto& second = manager.Items().Add();
    EXPECT_EQ(first.Name, QStringLiteral("Item1"));
    EXPECT_EQ(second.ItemID(), 2);
    EXPECT_EQ(first.BufferPointer(), nullptr);

    std::array<char, 4> bytes{'a', 'b', 'c', 'd'};
    second.SetBuffer(bytes.data(), 4);
    bytes[0] = 'x';                    // the item keeps its own copy
    second.SetBuffer(bytes.data(), 0); // size 0 keeps the data
    ASSERT_EQ(second.GetBufferSize(), 4u);
    std::array<char, 4> out{};
    EXPECT_TRUE(second.GetBuffer(out.data()));
    EXPECT_EQ(std::memcmp(out.data(), "abcd", 4), 0);
    EXPECT_FALSE(first.GetBuffer(out.data()));

    int seenId = 0;
    std::uint32_t seenSize = 0;
    second.OnExecute = [&](int id, void*, std::uint32_t size) {
        seenId = id;
        seenSize = size;
    };
    second.RunIt();
    first.RunIt(); // no event: nothing happens
    EXPECT_EQ(seenId, 2);
    EXPECT_EQ(seenSize, 4u);
}

TEST(FunctionManager, MenuClicksCarryTheChosenFunctionsBuffer) {
    TuiFunctionManager manager;
    manager.Items().Add();
    auto& data = manager.Items().Add();
    const char payload[] = "xyz";
    data.SetBuffer(payload, 3);

    TuiMenuEx menu;
    auto& item = menu.Items().Add(QStringLiteral("One"));
    QWidget window;
    window.resize(100, 100);
    window.show();
    void* seenBuffer = nullptr;
    int seenSize = -1;
    menu.OnItemsClick = [&](TuiMenuEx*, const QString&, quint32, void* buffer, int size) {
        seenBuffer = buffer;
        seenSize = size;
    };
    struct Case {
        TuiFunctionManager* manager;
        int index;
        void* buffer;
        int size;
    };
    // No manager, a manager with a valid index, a negative index, an index
    // beyond its items.
    for (const Case c : {Case{nullptr, 0, nullptr, 0}, Case{&manager, 1, data.BufferPointer(), 3},
                         Case{&manager, -1, nullptr, 0}, Case{&manager, 5, nullptr, 0}}) {
        menu.FunctionManager = c.manager;
        menu.FunctionItemIndex = c.index;
        menu.ShowMainMenu(&window, TuiMenuEx::Placement::Right);
        menu.Items().SetItemIndex(item.Index());
        QTest::keyClick(menu.Items().Box(), Qt::Key_Space);
        EXPECT_EQ(seenBuffer, c.buffer);
        EXPECT_EQ(seenSize, c.size);
    }
}

QPixmap filled(const QSize& size, const QColor& color) {
    QPixmap pixmap(size);
    pixmap.fill(color);
    return pixmap;
}

TEST(UIStream, SlicesTheStateButtonsOfItsControlOnceWhenTurnedOff) {
    QWidget face;
    face.resize(100, 50);
    auto* button = new velkoran::skin::StateButton(&face);
    button->setGeometry(10, 10, 20, 10);
    auto* tiny = new velkoran::skin::StateButton(&face);
    tiny->setGeometry(0, 0, 1, 1);

    TUIStream stream;
    stream.SetBoundComponent(&face);
    // Bitmaps at twice the control's scale; the normal one is missing, so
    // the down bitmap gives the width.
    stream.BitmapDown = filled(QSize(200, 100), Qt::red);
    stream.BitmapHot = filled(QSize(200, 100), Qt::green);
    QSignalSpy sliced(&stream, &TUIStream::sliced);

    stream.SetActiveUI(true); // does nothing
    EXPECT_EQ(sliced.count(), 0);
    stream.SetActiveUI(false);
    EXPECT_TRUE(stream.ActiveUI());
    ASSERT_EQ(sliced.count(), 1);
    EXPECT_EQ(stream.BoundComponentWidth(), 100);
    EXPECT_EQ(stream.UIBackgroundBitmapWidth(), 200);
    EXPECT_DOUBLE_EQ(stream.UIRate(), 2.0);
    EXPECT_TRUE(button->picture().isEmpty());
    const QImage down(button->pressedPicture());
    EXPECT_EQ(down.size(), QSize(40, 20));
    EXPECT_EQ(QColor(down.pixel(0, 0)), QColor(Qt::red));
    EXPECT_EQ(QImage(button->hoverPicture()).size(), QSize(40, 20));
    // The 2 x 2 piece of a 1 x 1 button is used; nothing smaller would be.
    EXPECT_FALSE(tiny->pressedPicture().isEmpty());
}

TEST(UIStream, RateIsOneWithoutBitmapsOrControlWidth) {
    QWidget face;
    face.resize(0, 0);
    TUIStream stream;
    stream.SetBoundComponent(&face);
    stream.Bitmap = filled(QSize(50, 50), Qt::blue);
    stream.SetActiveUI(false);
    EXPECT_DOUBLE_EQ(stream.UIRate(), 1.0);
    face.resize(80, 10);
    stream.Bitmap = QPixmap();
    stream.SetActiveUI(false);
    EXPECT_DOUBLE_EQ(stream.UIRate(), 1.0);
    EXPECT_EQ(stream.BoundComponentWidth(), 80);
}

} // namespace
