// The run-state pictures the status windows show: one of its own for every resource the windows name,
// in the colours its lettering calls for.

#include <gtest/gtest.h>

#include <QImage>
#include <set>

#include "KivStatus/KivStatusModel.h"
#include "KivStatus/RunStatePicture.h"
#include "RunStateColours.h"

namespace {

TEST(RunStatePicture, EveryResourceHasAPictureOfItsOwn) {
    std::set<QByteArray> seen;
    for (const int resource : KivStatusModel::pictureResources) {
        SCOPED_TRACE(resource);
        const QPixmap& picture = runStatePicture(resource);
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.size(), QSize(32, 32));
        // One common format makes the bytes comparable: at 4 bytes a pixel, a 32 by 32 picture
        // gives 4096 of them.
        const QImage image = picture.toImage().convertToFormat(QImage::Format_RGB32);
        // The array copies the pixels, so the entry in the set stays valid after the image is
        // gone.
        const QByteArray bits(reinterpret_cast<const char*>(image.constBits()), int(image.sizeInBytes()));
        EXPECT_TRUE(seen.insert(bits).second) << "the same picture as another resource";
    }
    // A number without a picture must give a null pixmap.
    EXPECT_TRUE(runStatePicture(1).isNull());
}

TEST(RunStatePicture, StopIsRedAndTheRunBallsGreen) {
    struct Case {
        int resource;
        double red, green;
    };
    // The shares are minimums: 0.05 of 1024 pixels takes at least 52 matching ones.
    for (const Case c : {Case{119, 0.5, 0.0}, Case{125, 0.0, 0.5}, Case{128, 0.0, 0.5}, Case{116, 0.05, 0.0},
                         Case{122, 0.0, 0.05}}) {
        SCOPED_TRACE(c.resource);
        const QImage image = runStatePicture(c.resource).toImage();
        EXPECT_GE(shareOf(image, isRed), c.red);
        EXPECT_GE(shareOf(image, isGreen), c.green);
        // A minimum of 0.0 passes for any picture, so this check is what demands no red pixel at
        // all in 125, 128 and 122.
        EXPECT_EQ(shareOf(image, isRed) > 0, c.red > 0);
    }
}

} // namespace
