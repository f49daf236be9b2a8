// Rows of 8-bit gray pixels passed between the file code and the codec a band
// at a time, so that neither has to hold a whole image: the codec reads the
// rows of a bitmap as its analysis reaches them, and hands decoded rows over
// as its synthesis finishes them. Rows are counted from the bottom row, the
// order in which bitmaps store them and the codec codes them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane {

class GrayRowSource {
 public:
  GrayRowSource(std::uint16_t width, std::uint16_t height) : width_(width), height_(height) {}
  virtual ~GrayRowSource() = default;

  std::uint16_t width() const { return width_; }
  std::uint16_t height() const { return height_; }

  // Writes the gray levels of rows [first, first + count) to `into`, row
  // first + k at into + k * stride, width() bytes each (stride >= width();
  // the bytes between the rows may be written too). Rows are asked for in
  // order, a band at a time; an image the codec has to mend is read again,
  // a few of its rows alone and out of order. Calls may come from several
  // threads at once, for different rows. False when the rows cannot be read.
  virtual bool readRows(std::uint32_t first, std::uint32_t count, std::uint8_t* into,
                        std::size_t stride) = 0;

 private:
  std::uint16_t width_;
  std::uint16_t height_;
};

class GrayRowSink {
 public:
  virtual ~GrayRowSink() = default;

  // Takes rows [first, first + count) of `width` pixels, row first + k at
  // rows + k * stride. Every row comes exactly once; a sink must not rely on
  // their order, and calls may come from several threads at once, for
  // different rows. False when the rows cannot be stored.
  virtual bool writeRows(std::uint32_t first, std::uint32_t count, const std::uint8_t* rows,
                         std::size_t stride) = 0;
};

}  // namespace corvane
