#pragma once

#include <QImage>

#include <string>

// A picture as a JPEG file through libjpeg, replaced atomically (a failed write leaves the
// file that stood there). False with the message. The plots' exports all come through here.
bool WriteJpegFile(const QImage& image, const std::string& path, std::string& message);
