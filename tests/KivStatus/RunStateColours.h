#pragma once
// How much of a picture is in a colour: the run-state pictures are told apart by their lamps, balls and
// octagon.

#include <QImage>

inline bool isRed(QRgb pixel) {
    return qRed(pixel) > 180 && qGreen(pixel) < 90 && qBlue(pixel) < 90;
}

inline bool isGreen(QRgb pixel) {
    return qGreen(pixel) > 100 && qRed(pixel) < 90 && qBlue(pixel) < 90;
}

template <class Test> double shareOf(const QImage& picture, Test test) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += test(image.pixel(x, y)) ? 1 : 0;
    return image.isNull() ? 0.0 : double(count) / (image.width() * image.height());
}
