#include "skin/style.h"

#include "testing/qt/qt_test_support.h"

#include <QApplication>

#include <gtest/gtest.h>

static const auto* const app = velkoran::testing::addQtEnvironment<QApplication>();

TEST(SkinStyle, PicturesAreInTheResource) {
    EXPECT_FALSE(velkoran::skin::picturePath("close").isEmpty());
}
