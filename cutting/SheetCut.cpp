#include "cutting/SheetCut.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "cutting/Geometry.h"
#include "platform/graphics/BmpCodec.h"
#include "platform/graphics/Files.h"

namespace {

std::uint64_t RowBytes(std::int64_t w, int bits) { return ((std::uint64_t(w) * std::uint64_t(bits) + 31) / 32) * 4; }

// Writes cell n; false when it was skipped as empty. One per writer thread.
using TCellFn = std::function<bool(std::int64_t n)>;

// One writer's cell picture and the cell it is on.
class TCellWriter {
public:
    TCellWriter(const TBitmap& source, const TSheetJob& job, const TCellNamer& namer, const TEmptyTest* empty,
                TSheetGrid grid)
        : FSource(source), FJob(job), FNamer(namer), FEmpty(empty), FGrid(grid),
          FFolder(WithTrailingSeparator(job.Dir))
    {
    }

    // False when the cell was skipped as empty; throws when writing fails.
    bool Write(std::int64_t n)
    {
        const auto i = static_cast<std::int32_t>(n % FGrid.Cols), j = static_cast<std::int32_t>(n / FGrid.Cols);
        const TRect block = SheetCellBlock(FJob.Cut, FSource.Width(), FSource.Height(), i, j);
        if (FEmpty && FEmpty->Empty(block)) return false;
        if (!FEncoder) {
            // The cells' format, layout and colour table: the source's.
            TBitmap like;
            SetupSheetPicture(like, FSource, 0, 0);
            FEncoder.emplace(FSource, like);
        }
        const std::vector<std::uint8_t>& bytes = FEncoder->Encode(block);
        FName.assign(FFolder);
        FNamer.AppendTitle(FName, i, j);
        FWriter.Write(FName, bytes.data(), bytes.size());
        return true;
    }

private:
    const TBitmap& FSource;
    const TSheetJob& FJob;
    const TCellNamer& FNamer;
    const TEmptyTest* FEmpty;
    TSheetGrid FGrid;
    std::string FFolder, FName;
    std::optional<bmp::TBlockEncoder> FEncoder;  // made at the first cell, so its errors are that cell's
    // One file writer per writer thread: it learns whether names exist.
    files::TFileWriter FWriter;
};

// Runs the cells of out.Grid through writers made by newWriter (one per
// thread), as SheetCutFiles describes.
TSheetOutcome RunCells(TSheetOutcome out, int jobsWanted, const std::function<TCellFn()>& newWriter,
                       const TCutProgress& progress)
{
    const std::int64_t total = out.Grid.Cells();
    out.Written.assign(static_cast<std::size_t>(total), 0);
    const int jobs = static_cast<int>(std::clamp<std::int64_t>(jobsWanted, 1, std::max<std::int64_t>(total, 1)));

    if (jobs == 1) {
        const TCellFn writer = newWriter();
        for (std::int64_t n = 0; n < total; ++n) {
            try {
                if (writer(n)) {
                    out.Written[static_cast<std::size_t>(n)] = 1;
                    ++out.WrittenCount;
                } else {
                    ++out.Skipped;
                }
            } catch (const std::exception& e) {
                out.Error = e.what();
                out.FailedCell = n;
                return out;
            }
            if (progress) progress(n + 1, total);
        }
        return out;
    }

    // Several writers take cell numbers in order from one counter; the
    // first failure stops new cells from starting. The counters the
    // writers share each have a cache line of their own, and what only
    // the summary needs is counted by each writer and added at its end.
    struct alignas(64) TShared {
        std::atomic<std::int64_t> Value{0};
    };
    TShared next, done;
    std::atomic<std::int64_t> written{0}, skipped{0};
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable finished;
    int running = jobs;
    auto fail = [&](std::int64_t n, const std::string& message) {
        std::lock_guard<std::mutex> g(lock);
        if (out.FailedCell < 0 || n < out.FailedCell) {
            out.FailedCell = n;
            out.Error = message;
        }
        stop = true;
    };
    auto work = [&] {
        std::int64_t mineWritten = 0, mineSkipped = 0;
        try {
            const TCellFn writer = newWriter();
            while (!stop.load(std::memory_order_relaxed)) {
                const std::int64_t n = next.Value.fetch_add(1, std::memory_order_relaxed);
                if (n >= total) break;
                try {
                    if (writer(n)) {
                        out.Written[static_cast<std::size_t>(n)] = 1;  // one writer per entry
                        ++mineWritten;
                    } else {
                        ++mineSkipped;
                    }
                } catch (const std::exception& e) {
                    fail(n, e.what());
                }
                done.Value.fetch_add(1, std::memory_order_relaxed);
            }
        } catch (const std::exception& e) {
            fail(next.Value.load(), e.what());
        }
        written += mineWritten;
        skipped += mineSkipped;
        std::lock_guard<std::mutex> g(lock);
        if (--running == 0) finished.notify_all();
    };
    std::vector<std::thread> writers;
    writers.reserve(static_cast<std::size_t>(jobs));
    for (int k = 0; k < jobs; ++k) writers.emplace_back(work);

    std::exception_ptr progressError;
    for (;;) {
        {
            std::unique_lock<std::mutex> g(lock);
            if (finished.wait_for(g, std::chrono::milliseconds(50), [&] { return running == 0; })) break;
        }
        if (progress && !progressError) {
            try {
                progress(done.Value.load(), total);
            } catch (...) {
                progressError = std::current_exception();
                stop = true;
            }
        }
    }
    for (auto& t : writers) t.join();
    out.WrittenCount = written.load();
    out.Skipped = skipped.load();
    if (progressError) std::rethrow_exception(progressError);
    if (progress && !out.Failed()) progress(done.Value.load(), total);
    return out;
}

}  // namespace

void SetupSheetPicture(TBitmap& picture, const TBitmap& source, std::int32_t w, std::int32_t h)
{
    if (source.PixelFormat() != pfCustom) {
        SetupOutputPicture(picture, source);
        picture.SetSize(w, h);
        return;
    }
    if (w < 0 || h < 0 || w > MaxBitmapSide || h > MaxBitmapSide) throw EInvalidGraphic("Invalid bitmap size");
    const std::uint64_t bytes = RowBytes(w, source.Layout().BitCount) * std::uint64_t(h);
    if (bytes > MaxBitmapBytes) throw EInvalidGraphic("Bitmap is too large");
    picture.SetContents(pfCustom, source.Layout(), source.Palette(), w, h,
                        std::vector<std::uint8_t>(static_cast<std::size_t>(bytes)));
}

TSheetOutcome SheetCutFiles(const TBitmap& source, const TSheetJob& job, const TCutProgress& progress)
{
    TSheetOutcome out;
    out.Grid = SheetGrid(job.Cut, source.Width(), source.Height());
    const TCellNamer namer(job.Names, job.Prefix, out.Grid);
    if (const std::string problem = PrefixProblem(namer.Prefix()); !problem.empty())
        throw ECutError("The prefix \"" + namer.Prefix() + "\" cannot start a file name: " + problem);
    if (const std::string problem = namer.ReservedNameProblem(); !problem.empty()) throw ECutError(problem);
    std::optional<TEmptyTest> empty;
    if (job.SkipEmpty) empty.emplace(source, *job.SkipEmpty);

    const TEmptyTest* emptyTest = empty ? &*empty : nullptr;
    const TSheetGrid grid = out.Grid;
    return RunCells(std::move(out), job.Jobs, [&]() -> TCellFn {
        auto writer = std::make_shared<TCellWriter>(source, job, namer, emptyTest, grid);
        return [writer](std::int64_t n) { return writer->Write(n); };
    }, progress);
}

TSheetOutcome SheetCutFiles(const TSourcePicture& source, const TSheetJob& job, const TCutProgress& progress)
{
    if (source.Format == cffBmp && job.Format == cffBmp) return SheetCutFiles(source.Bitmap, job, progress);
    TSheetOutcome out;
    out.Grid = SheetGrid(job.Cut, source.Width(), source.Height());
    const TCellNamer namer(job.Names, job.Prefix, out.Grid, CellFileExtension(job.Format));
    if (const std::string problem = PrefixProblem(namer.Prefix()); !problem.empty())
        throw ECutError("The prefix \"" + namer.Prefix() + "\" cannot start a file name: " + problem);
    if (const std::string problem = namer.ReservedNameProblem(); !problem.empty()) throw ECutError(problem);
    std::optional<TSourceEmptyTest> empty;
    if (job.SkipEmpty) empty.emplace(source, *job.SkipEmpty);
    (void)TCellEncoder(source, job.Format);  // a conversion that loses something is refused before any file

    const TSourceEmptyTest* emptyTest = empty ? &*empty : nullptr;
    const TSheetGrid grid = out.Grid;
    const std::string folder = WithTrailingSeparator(job.Dir);
    return RunCells(std::move(out), job.Jobs, [&]() -> TCellFn {
        struct TWriter {
            TWriter(const TSourcePicture& s, TCellFileFormat f) : Encoder(s, f) {}
            TCellEncoder Encoder;
            files::TFileWriter Files;  // one per writer thread: it learns whether names exist
            std::string Name;
        };
        auto w = std::make_shared<TWriter>(source, job.Format);
        return [w, &source, &job, &namer, emptyTest, grid, &folder](std::int64_t n) {
            const auto i = static_cast<std::int32_t>(n % grid.Cols), j = static_cast<std::int32_t>(n / grid.Cols);
            const TRect block = SheetCellBlock(job.Cut, source.Width(), source.Height(), i, j);
            if (emptyTest && emptyTest->Empty(block)) return false;
            const std::vector<std::uint8_t>& bytes = w->Encoder.Encode(block);
            w->Name.assign(folder);
            namer.AppendTitle(w->Name, i, j);
            w->Files.Write(w->Name, bytes.data(), bytes.size());
            return true;
        };
    }, progress);
}
