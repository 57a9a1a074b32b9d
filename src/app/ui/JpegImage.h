#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <span>

// Decodes JPEG bytes with libjpeg into an RGB image; a null image when the data is not a
// JPEG libjpeg can read.
QImage DecodeJpeg(std::span<const uint8_t> bytes);
// The same for a file or a resource path (":/pictures/...").
QImage LoadJpeg(const QString& path);
