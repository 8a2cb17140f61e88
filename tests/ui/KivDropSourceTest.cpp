#include "ui/KivDropSource.h"
#include "ui/RegisteredMessages.h"

#include <QApplication>
#include <QDrag>
#include <gtest/gtest.h>

TEST(KivDropSourceTest, DragCarriesTheDataUnderTheSystemsFormatNames) {
    QWidget owner;
    owner.show();
    ui::KivDropSource source(&owner);
    auto data = std::make_unique<QMimeData>();
    data->setText(QStringLiteral("counter"));
    data->setData(ui::registerClipboardFormat("KivData").mimeType, QByteArray("\x01\x00\x02", 3));

    // Nothing here takes a drop, so the drag ends at once without an action.
    EXPECT_EQ(source.doDragDrop(std::move(data)), Qt::IgnoreAction);
    auto* drag = owner.findChild<QDrag*>();
    ASSERT_NE(drag, nullptr);
    const QMimeData* carried = drag->mimeData();
    EXPECT_EQ(carried->text(), QStringLiteral("counter"));
    // Any spelling of the name finds the same data, as a window of another instance would look for it.
    EXPECT_EQ(carried->data(ui::registerClipboardFormat("KIVDATA").mimeType), QByteArray("\x01\x00\x02", 3));
    EXPECT_EQ(carried->formats().size(), 2);
    EXPECT_TRUE(drag->pixmap().isNull());

    // The finished drag goes away with its data.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(owner.findChild<QDrag*>(), nullptr);
}

TEST(KivDropSourceTest, NoDragWithoutOwnerOrData) {
    auto owner = std::make_unique<QWidget>();
    ui::KivDropSource source(owner.get());
    EXPECT_EQ(source.doDragDrop(nullptr), Qt::IgnoreAction);
    owner.reset();
    EXPECT_EQ(source.doDragDrop(std::make_unique<QMimeData>()), Qt::IgnoreAction);
}
