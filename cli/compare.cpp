// compare: the PSNR and the largest difference of two images of the same
// size, each a bitmap of any depth the reader takes or a compressed file,
// compared on the gray levels compression codes.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/image_load.h"
#include "cli/json.h"
#include "cli/standard_output.h"
#include "codec/fidelity.h"
#include "imagefile/gray.h"

namespace corvane::cli {
namespace {

std::string SizeText(const BMPIMGINFO& record) {
  return std::to_string(record.Width) + " x " + std::to_string(record.Height);
}

// Row by row, so that neither image is converted whole.
Status Difference(const std::string& pathA, const BMPIMGINFO& a, const std::string& pathB,
                  const BMPIMGINFO& b, GrayDifference& difference) {
  const GrayLevelReader readerA(a);
  const GrayLevelReader readerB(b);
  if (!readerA) return Status::Failed(InputName(pathA), "image cannot be read");
  if (!readerB) return Status::Failed(InputName(pathB), "image cannot be read");
  // The loop below reads both images with one height and one row length, so unequal sizes have to
  // stop here. The failure carries no name of its own because the text names both files.
  if (readerA.width() != readerB.width() || readerA.height() != readerB.height())
    return Status::Failed({}, "images differ in size: " + InputName(pathA) + " is " + SizeText(a) +
                                  ", " + InputName(pathB) + " is " + SizeText(b));
  std::vector<std::uint8_t> rowA(readerA.width());
  std::vector<std::uint8_t> rowB(readerB.width());
  for (std::uint32_t row = 0; row < readerA.height(); ++row) {
    readerA.readRow(row, rowA.data());
    readerB.readRow(row, rowB.data());
    // Adds to what `difference` already holds, so the caller has to pass a fresh one.
    difference.addRow(rowA.data(), rowB.data(), rowA.size());
  }
  return {};
}

std::string ResultText(const Options& options, const BMPIMGINFO& image, const GrayDifference& d) {
  const std::string& a = options.inputs[0];
  const std::string& b = options.inputs[1];
  const double psnr = d.psnrDb();
  // The mean of the squared differences: a sum of 400 over 100 samples gives 4. ResultText is
  // called only after Difference has succeeded, when the rows have been counted in.
  const double mse = static_cast<double>(d.squaredError) / static_cast<double>(d.samples);
  if (options.json)
    return JsonObject()
               .text("file_a", InputName(a))
               .text("file_b", InputName(b))
               .integer("width", image.Width)
               .integer("height", image.Height)
               .number("psnr_db", psnr)  // null when identical
               .number("mse", mse)
               .integer("max_abs_diff", d.maxAbsDiff)
               .str() +
           "\n";
  char figures[128];
  // The sum of squares is tested, not the PSNR: without any error the PSNR has no finite value to
  // print.
  if (d.squaredError == 0)
    std::snprintf(figures, sizeof figures, "identical");
  else
    std::snprintf(figures, sizeof figures, "PSNR %.2f dB, largest difference %d", psnr,
                  int{d.maxAbsDiff});
  return InputName(a) + " and " + InputName(b) + ": " + SizeText(image) + " pixels, " + figures +
         "\n";
}

}  // namespace

// Loads the two images one after the other with a single worker, then compares them and prints the
// result. A step is taken only while `status` is ok, so the first failure is the one reported, on
// standard error with exit status 1, and no result is printed. `options.inputs` must hold at least
// two entries.
int RunCompare(const Options& options) {
  Worker worker;
  LoadedImage a, b;
  Status status = LoadImage(worker, options.inputs[0], Accept::Either, options.maxPixels, a);
  if (status.ok())
    status = LoadImage(worker, options.inputs[1], Accept::Either, options.maxPixels, b);
  GrayDifference difference;
  if (status.ok())
    status = Difference(options.inputs[0], a.record, options.inputs[1], b.record, difference);
  if (!status.ok()) {
    std::fprintf(stderr, "%s\n", FailureLine(status).c_str());
    return 1;
  }
  PrintOut(ResultText(options, a.record, difference));
  return 0;
}

}  // namespace corvane::cli
