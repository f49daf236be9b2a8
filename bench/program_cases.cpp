/*
 * Builds the command lines of a benchmark that sets corvane-cli against cjpeg and djpeg, and
 * prepares the files they read. MakeImageFiles writes an image in both input formats, compresses
 * it with our program and has MatchQuality find the cjpeg quality that fits the same size;
 * AddImageCases and AddBatchCases turn such files into pairs of cases, compress and decompress.
 * The compressors are really run here, so that the decompress cases have their input. MakeCases
 * goes through start-up, mosaic, single prints and batch in that order, and the first failure ends
 * it with the reason in `error`.
 */
#include "bench/program_cases.h"

#include <system_error>

#include "bench/images.h"
#include "bench/processes.h"

namespace corvane::bench {
namespace {

namespace fs = std::filesystem;

std::size_t FileBytes(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : static_cast<std::size_t>(size);
}

bool Run(const Command& argv, std::string& error) { return RunProcess(argv, error).has_value(); }

Command Cjpeg(const Programs& programs, int quality, const std::string& in, const std::string& out) {
  return {programs.cjpeg, "-quality", std::to_string(quality), "-outfile", out, in};
}

// The highest quality whose file is at most `bytes` (size grows with
// quality), its file left at base.jpg; 0 when not even quality 1 fits.
int MatchQuality(const Programs& programs, const std::string& base, std::size_t bytes,
                 std::string& error) {
  const auto cjpeg = [&](int quality) { return Cjpeg(programs, quality, base + ".pgm", base + ".jpg"); };
  int low = 1, high = 100;
  while (low < high) {
    // Rounding up keeps the loop moving: at 4 and 5 it tries 5, which either raises `low` to 5 or
    // lowers `high` to 4. Rounding down would try 4 and could leave both unchanged for ever.
    const int quality = (low + high + 1) / 2;
    if (!Run(cjpeg(quality), error)) return 0;
    if (FileBytes(base + ".jpg") <= bytes) low = quality;
    else high = quality - 1;
  }
  // The last trial may have been a higher quality that did not fit, so base.jpg is written once
  // more at the one chosen. The loop itself never tries quality 1, so this run is also what tests
  // it.
  if (!Run(cjpeg(low), error)) return 0;
  if (FileBytes(base + ".jpg") > bytes) {
    error = "cjpeg cannot reach " + std::to_string(bytes) + " bytes";
    return 0;
  }
  return low;
}

// An image as each program reads it (a bitmap for ours, a PGM for cjpeg),
// compressed once by each to matched size.
struct ImageFiles {
  std::string name;
  std::string base;  // base.bmp, base.pgm, base.wav, base.jpg
  std::size_t pixels = 0;
  std::size_t ourBytes = 0, peerBytes = 0;
  int quality = 0;
};

std::optional<ImageFiles> MakeImageFiles(const Programs& programs, const fs::path& work,
                                         const NamedImage& image, int rate, std::string& error) {
  // The files of an image share one base path in `work`, so two images of the same name would
  // overwrite each other's.
  ImageFiles files{image.name, (work / image.name).string(), image.image.pixels.size()};
  if (!WriteBitmapFile(image.image, files.base + ".bmp") ||
      !WritePgmFile(image.image, files.base + ".pgm")) {
    error = "cannot write the images in " + work.string();
    return std::nullopt;
  }
  // Ours comes first, as its size is the target for cjpeg's quality.
  if (!Run({programs.cli, "compress", "--rate", std::to_string(rate), "-f", "-q", "-o",
            files.base + ".wav", files.base + ".bmp"},
           error))
    return std::nullopt;
  files.ourBytes = FileBytes(files.base + ".wav");
  files.quality = MatchQuality(programs, files.base, files.ourBytes, error);
  if (files.quality == 0) return std::nullopt;
  files.peerBytes = FileBytes(files.base + ".jpg");
  return files;
}

// Both directions on one image; `threads` above 1 codes it on that many
// threads, on as many cores.
void AddImageCases(const Programs& programs, const ImageFiles& files, CaseKind kind, int rate,
                   unsigned threads, std::vector<Case>& cases) {
  // Stays empty for one thread, so that the inserts below add nothing.
  Command threading;
  std::string suffix;
  if (threads > 1) {
    threading = {"--threads", std::to_string(threads)};
    suffix = ", " + std::to_string(threads) + " threads";
  }
  Case compress;
  compress.name = "compress " + files.name + suffix;
  compress.kind = kind;
  compress.pixels = files.pixels;
  compress.cores = threads;
  compress.ours = {{programs.cli, "compress", "--rate", std::to_string(rate), "-f", "-q", "-o",
                    files.base + ".wav", files.base + ".bmp"}};
  // Position 2 is just after the program and its subcommand, which gives `compress --threads 4
  // --rate ...` for 4 threads.
  compress.ours[0].insert(compress.ours[0].begin() + 2, threading.begin(), threading.end());
  compress.peer = {Cjpeg(programs, files.quality, files.base + ".pgm", files.base + ".jpg")};
  compress.ourBytes = files.ourBytes;
  compress.peerBytes = files.peerBytes;
  compress.quality = files.quality;

  // The copy carries over kind, pixels, cores, sizes and quality; the name and the two commands
  // are then replaced.
  Case decompress = compress;
  decompress.name = "decompress " + files.name + suffix;
  // Reads the .wav that the compress command writes, and writes to .out.bmp, so the source bitmap
  // stays as it was for further compress runs.
  decompress.ours = {{programs.cli, "decompress", "-f", "-q", "-o", files.base + ".out.bmp",
                      files.base + ".wav"}};
  decompress.ours[0].insert(decompress.ours[0].begin() + 2, threading.begin(), threading.end());
  decompress.peer = {{programs.djpeg, "-pnm", "-outfile", files.base + ".out.pgm",
                      files.base + ".jpg"}};
  cases.push_back(compress);
  cases.push_back(decompress);
}

std::size_t FolderBytes(const fs::path& folder) {
  std::size_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(folder)) bytes += FileBytes(entry.path());
  return bytes;
}

// A folder of kBatchCopies copies of each print, compressed and decompressed
// by one corvane-cli command with --jobs, and by one cjpeg or djpeg process
// per file, `jobs` at a time, each print at its own matched quality.
bool AddBatchCases(const Programs& programs, const fs::path& work,
                   const std::vector<ImageFiles>& prints, int rate, unsigned jobs,
                   std::vector<Case>& cases, std::string& error) {
  const fs::path batch = work / "batch";
  const fs::path in = batch / "in", ours = batch / "ours", back = batch / "back",
                 peer = batch / "peer", peerBack = batch / "peer-back";
  std::error_code failed;
  for (const fs::path& folder : {in, ours, back, peer, peerBack}) fs::create_directories(folder, failed);
  const std::string jobsText = std::to_string(jobs);
  Case compress;
  compress.kind = CaseKind::Batch;
  compress.cores = jobs;
  // Ours is one command that gets every file name appended in the loop below; the peer's lists get
  // one command per file.
  compress.ours = {{programs.cli, "compress", "--rate", std::to_string(rate), "--jobs", jobsText,
                    "-f", "-q", "--out-dir", ours.string()}};
  Case decompress = compress;
  decompress.ours = {{programs.cli, "decompress", "--jobs", jobsText, "-f", "-q", "--out-dir",
                      back.string()}};
  for (const ImageFiles& print : prints) {
    for (unsigned copy = 0; copy < kBatchCopies; ++copy) {
      const std::string name = print.name + "_" + std::to_string(copy);
      const fs::path base = in / name;
      fs::copy_file(print.base + ".bmp", base.string() + ".bmp", fs::copy_options::overwrite_existing, failed);
      // `failed` holds the result of the latest copy alone, so the second is tried only after the
      // first succeeded; otherwise it could clear the first one's error.
      if (!failed)
        fs::copy_file(print.base + ".pgm", base.string() + ".pgm", fs::copy_options::overwrite_existing, failed);
      if (failed) {
        error = "cannot copy the prints into " + in.string() + ": " + failed.message();
        return false;
      }
      compress.ours[0].push_back(base.string() + ".bmp");
      // The run of compress.ours below writes these files, so this path has to agree with the name
      // corvane-cli gives its output in --out-dir.
      decompress.ours[0].push_back((ours / name).string() + ".WAV");
      const std::string jpeg = (peer / name).string() + ".jpg";
      compress.peer.push_back(Cjpeg(programs, print.quality, base.string() + ".pgm", jpeg));
      decompress.peer.push_back(
          {programs.djpeg, "-pnm", "-outfile", (peerBack / name).string() + ".pgm", jpeg});
    }
  }
  const std::string files = std::to_string(compress.peer.size()) + " prints, --jobs " + jobsText;
  compress.name = "compress " + files;
  decompress.name = "decompress " + files;
  // Once each, for the files the other direction reads and for the sizes.
  if (!Run(compress.ours[0], error) || !RunProcesses(compress.peer, jobs, error)) return false;
  // The sums take in every entry of a folder, so the sizes describe this batch only when `work`
  // holds no files of another one.
  compress.ourBytes = decompress.ourBytes = FolderBytes(ours);
  compress.peerBytes = decompress.peerBytes = FolderBytes(peer);
  cases.push_back(compress);
  cases.push_back(decompress);
  return true;
}

}  // namespace

std::optional<std::vector<Case>> MakeCases(const Programs& programs, const CaseSettings& settings,
                                           const fs::path& work, std::string& error) {
  std::vector<Case> cases;
  Case startUp;
  startUp.name = "start-up: --version, -version";
  startUp.kind = CaseKind::StartUp;
  startUp.ours = {{programs.cli, "--version"}};
  startUp.peer = {{programs.cjpeg, "-version"}};
  cases.push_back(startUp);

  const std::optional<Image> mosaic = FingerprintMosaic(DefaultFingerprintFolder());
  if (!mosaic) {
    error = "no fingerprints in " + DefaultFingerprintFolder();
    return std::nullopt;
  }
  const auto mosaicFiles = MakeImageFiles(programs, work, {"mosaic", *mosaic}, settings.rate, error);
  if (!mosaicFiles) return std::nullopt;
  AddImageCases(programs, *mosaicFiles, CaseKind::Mosaic, settings.rate, settings.threads, cases);

  // The batch needs the files and qualities of the single prints as well, so only a run that wants
  // neither stops here.
  if (!settings.prints && settings.jobs == 0) return cases;
  std::vector<ImageFiles> prints;
  for (const NamedImage& print : FingerprintPrints(DefaultFingerprintFolder())) {
    const auto files = MakeImageFiles(programs, work, print, settings.rate, error);
    if (!files) return std::nullopt;
    prints.push_back(*files);
    // Single prints are coded on one thread. With just `jobs` set, their files are still made for
    // the batch but they get no cases of their own.
    if (settings.prints) AddImageCases(programs, *files, CaseKind::Print, settings.rate, 1, cases);
  }
  if (settings.jobs > 0 &&
      !AddBatchCases(programs, work, prints, settings.rate, settings.jobs, cases, error))
    return std::nullopt;
  return cases;
}

}  // namespace corvane::bench
