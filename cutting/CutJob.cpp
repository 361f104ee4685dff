#include "cutting/CutJob.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "cutting/Geometry.h"
#include "cutting/Manifest.h"
#include "cutting/Paths.h"
#include "platform/graphics/BmpCodec.h"
#include "platform/graphics/Files.h"

int DefaultJobs()
{
    // A writer mostly waits on the file system, not on a core: pinned to 2
    // cores, 4 writers beat 2; on 1 core, 2 cost nothing (bench/sheets/
    // measure-writers).
    const unsigned cores = files::UsableCores();
    return static_cast<int>(std::clamp(2 * cores, 1u, unsigned(DefaultJobsBound)));
}

TCellNamer JobNamer(const TCutJob& job, TSheetGrid grid)
{
    return TCellNamer(job.Names, job.Prefix, grid, CellFileExtension(job.Format));
}

TCellRecord TCutOutcome::Cell(std::int64_t n) const
{
    TCellRecord r;
    r.Number = n;
    r.Column = static_cast<std::int32_t>(n % std::max(1, Grid.Cols));
    r.Row = static_cast<std::int32_t>(n / std::max(1, Grid.Cols));
    r.Block = SheetCellBlock(Cut, PictureW, PictureH, r.Column, r.Row);
    Namer.AppendTitle(r.File, r.Column, r.Row);
    return r;
}

void TCutOutcome::ThrowIfFailed() const
{
    if (Failure != cfNone) throw EFileError(Error);
    if (!ManifestError.empty()) throw EFileError(ManifestError);
}

TCutJob WindowCutJob(std::int32_t cellW, std::int32_t cellH)
{
    TCutJob job;
    job.Cut.CellW = cellW;
    job.Cut.CellH = cellH;
    job.Masks = cmRefuse;
    return job;
}

TRect SheetSelectionBlock(const TSheetCut& cut, std::int32_t picW, std::int32_t picH, const TGridRect& sel)
{
    const TRect first = SheetCellBlock(cut, picW, picH, std::min(sel.Left, sel.Right), std::min(sel.Top, sel.Bottom));
    const TRect last = SheetCellBlock(cut, picW, picH, std::max(sel.Left, sel.Right), std::max(sel.Top, sel.Bottom));
    return TRect{first.Left, first.Top, last.Right, last.Bottom};
}

namespace {

// The cells of one job as every writer sees them.
struct TCutPlan {
    TSourceView Source;
    const TCutJob& Job;
    const TCellNamer& Namer;
    const TSourceEmptyTest* Empty;
    TSheetGrid Grid;
    std::string Folder;
};

// One writer's encoder, file writer and name; it learns whether names
// exist and spends the fewest system calls per cell for it.
class TCellWriter {
public:
    explicit TCellWriter(const TCutPlan& plan) : FPlan(plan), FEncoder(plan.Source, plan.Job.Format) {}

    bool Write(std::int64_t n)
    {
        const auto i = static_cast<std::int32_t>(n % FPlan.Grid.Cols), j = static_cast<std::int32_t>(n / FPlan.Grid.Cols);
        const TRect block = SheetCellBlock(FPlan.Job.Cut, FPlan.Source.Width(), FPlan.Source.Height(), i, j);
        if (FPlan.Empty && FPlan.Empty->Empty(block)) return false;
        const std::vector<std::uint8_t>& bytes = FEncoder.Encode(block);
        FName.assign(FPlan.Folder);
        FPlan.Namer.AppendTitle(FName, i, j);
        FWriter.Write(FName, bytes.data(), bytes.size());
        return true;
    }

private:
    const TCutPlan& FPlan;
    TCellEncoder FEncoder;
    files::TFileWriter FWriter;
    std::string FName;
};

void Fail(TCutOutcome& out, TCutOutcome::TFailure kind, const std::string& message, std::int64_t cell = -1)
{
    out.Failure = kind;
    out.Error = message;
    out.FailedCell = cell;
}

}  // namespace

void RunCellWriters(TCutOutcome& out, int jobsWanted, const std::function<TCellWrite()>& newWriter,
                    const TCutProgress& progress)
{
    const std::int64_t total = out.Grid.Cells();
    out.Written.assign(static_cast<std::size_t>(total), 0);
    const int jobs = static_cast<int>(std::clamp<std::int64_t>(jobsWanted, 1, std::max<std::int64_t>(total, 1)));

    if (jobs == 1) {
        const TCellWrite writer = newWriter();
        for (std::int64_t n = 0; n < total; ++n) {
            bool wrote = false;
            try {
                wrote = writer(n);
            } catch (const std::exception& e) {
                Fail(out, TCutOutcome::cfCell, e.what(), n);
                return;
            }
            if (wrote) {
                out.Written[static_cast<std::size_t>(n)] = 1;
                ++out.WrittenCount;
            } else {
                ++out.Skipped;
            }
            if (progress) progress(n + 1, total);
        }
        return;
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
        if (out.FailedCell < 0 || n < out.FailedCell) Fail(out, TCutOutcome::cfCell, message, n);
        stop = true;
    };
    auto work = [&] {
        std::int64_t mineWritten = 0, mineSkipped = 0;
        try {
            const TCellWrite writer = newWriter();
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
}

namespace {

// The cells' folder: an existing directory, or with create one made when
// its parent exists (only the last part, and only where nothing is). An
// empty name is the current directory. The message says why not, with the
// system's reason; "" when the folder is there (or could be made, for a
// dry run, which makes nothing).
std::string PrepareFolder(const std::string& dir, bool create, bool dryRun)
{
    if (dir.empty()) return {};
    std::string reason;
    if (files::DirectoryExists(dir, &reason)) return {};
    const std::string failure = "cannot write into directory " + dir + ": " + reason;
    if (!create) return failure;
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string trimmed = dir;
    while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == PathSeparator)) trimmed.pop_back();
    const fs::path path = fs::u8path(trimmed);
    if (fs::exists(fs::symlink_status(path, ec))) return failure;
    const fs::path parent = path.parent_path();
    if (!parent.empty() && !files::DirectoryExists(parent.u8string())) return failure;
    if (dryRun) return {};
    if (!fs::create_directory(path, ec) && !files::DirectoryExists(dir))
        return "cannot create directory " + dir + ": " + ec.message();
    return {};
}

// Edges: cells cut short, and pixels right and below that no cell holds.
void CountEdges(TCutOutcome& out)
{
    const TSheetCut& c = out.Cut;
    if (out.Grid.Cols > 0 && out.Grid.Rows > 0) {
        const TRect last = SheetCellBlock(c, out.PictureW, out.PictureH, out.Grid.Cols - 1, out.Grid.Rows - 1);
        out.LeftoverX = std::max(0, out.PictureW - last.Right);
        out.LeftoverY = std::max(0, out.PictureH - last.Bottom);
        const bool shortCol = last.Width() < CellSide(c.CellW), shortRow = last.Height() < CellSide(c.CellH);
        out.PartialCells = (shortCol ? out.Grid.Rows : 0) + (shortRow ? out.Grid.Cols : 0) - (shortCol && shortRow);
    } else {
        out.LeftoverX = out.PictureW;
        out.LeftoverY = out.PictureH;
    }
}


// The manifest and the exports of an outcome (written or, in a dry run,
// to be written), each whole or not at all.
void WriteMetadata(const TSourceView& source, const TSourcePicture* picture, const TCutJob& job, TCutOutcome& out)
{
    if (!job.Manifest.empty()) {
        try {
            const std::string text = picture ? ManifestJson(job.SourceName, *picture, job, out)
                                             : ManifestJson(job.SourceName, source.Bitmap, job, out);
            if (job.Manifest == "-") out.Stdout = text;
            else WriteManifestFile(job.Manifest, text);
        } catch (const Exception& e) {
            out.ManifestError = e.what();
        }
    }
    if (job.Exports.Requests.empty()) return;
    if (!picture) {
        out.ExportErrors.push_back("exports need the picture as read from its file");
        return;
    }
    const TExportSheet sheet = DescribeBatch(job.SourcePath, *picture, job.Cut, out.Namer, out.Written, job.GivenBackground);
    const std::string base = CurrentFolder();
    for (const TExportRequest& r : job.Exports.Requests) {
        try {
            const std::string text = ExportFileText(r, sheet, job.SourcePath, job.Dir, job.Exports, base);
            if (r.Path == "-") out.Stdout = text;
            else WriteManifestFile(r.Path, text);
        } catch (const Exception& e) {
            out.ExportErrors.push_back(std::string(ExportFormatName(r.Format)) + " " + r.Path + ": " + e.what());
        }
    }
}

TCutOutcome Run(const TSourceView& source, const TSourcePicture* picture, const TCutJob& job,
                const TCutProgress& progress)
{
    TCutOutcome out;
    out.Cut = job.Cut;
    out.PictureW = source.Width();
    out.PictureH = source.Height();
    out.Grid = SheetGrid(job.Cut, out.PictureW, out.PictureH);
    out.Namer = JobNamer(job, out.Grid);
    out.Folder = WithTrailingSeparator(job.Dir);
    CountEdges(out);

    // Refusals, before anything is written or made.
    if (!job.Selection) {
        if (const std::string refusal = PrefixRefusal(out.Namer.Prefix()); !refusal.empty()) throw ECutError(refusal);
        if (const std::string problem = out.Namer.ReservedNameProblem(); !problem.empty()) throw ECutError(problem);
    } else {
        const TGridRect& s = *job.Selection;
        if (std::min(s.Left, s.Right) < 0 || std::min(s.Top, s.Bottom) < 0 || std::max(s.Left, s.Right) >= out.Grid.Cols ||
            std::max(s.Top, s.Bottom) >= out.Grid.Rows)
            throw ECutError("the selection lies outside the grid of " + std::to_string(out.Grid.Cols) + "x" +
                            std::to_string(out.Grid.Rows) + " cells");
    }
    if (source.Format == cffBmp && job.Masks == cmRefuse) {
        TBitmap probe;
        SetupCellPicture(probe, source.Bitmap, cmRefuse);
    }
    (void)TCellEncoder(source, job.Format);  // a conversion that loses something
    std::optional<TSourceEmptyTest> empty;
    if (job.SkipEmpty && !job.Selection) empty.emplace(source, *job.SkipEmpty);

    if (job.Selection) {
        const TRect block = SheetSelectionBlock(job.Cut, out.PictureW, out.PictureH, *job.Selection);
        TCellEncoder encoder(source, job.Format);
        const std::vector<std::uint8_t>& bytes = encoder.Encode(block);
        if (job.Output.empty()) {
            out.Bytes = bytes;
            return out;
        }
        try {
            WriteCellFile(job.Output, bytes);
        } catch (const Exception& e) {
            Fail(out, TCutOutcome::cfOutput, e.what());
        }
        return out;
    }

    if (const std::string problem = PrepareFolder(job.Dir, job.CreateDir, job.DryRun); !problem.empty()) {
        Fail(out, TCutOutcome::cfFolder, problem);
        return out;
    }
    if (!job.Exports.Requests.empty() && job.SourcePath.empty())
        throw ECutError("a sheet from standard input has no file for the exports to refer to");
    // The exports' own refusals (a cut Tiled cannot say, a path outside
    // the Godot project) come before any cell too.
    if (picture) {
        const TExportSheet probe = DescribeBatch(job.SourcePath, *picture, job.Cut, out.Namer, {}, job.GivenBackground);
        for (const TExportRequest& r : job.Exports.Requests)
            (void)ExportFileText(r, probe, job.SourcePath, job.Dir, job.Exports, CurrentFolder());
    }
    {
        std::string refusal = MetadataRefusal("--manifest", job.Manifest.empty() ? "-" : job.Manifest, job.Dir);
        for (const TExportRequest& r : job.Exports.Requests)
            if (refusal.empty()) refusal = MetadataRefusal("--export", r.Path, job.Dir);
        if (!refusal.empty()) {
            Fail(out, TCutOutcome::cfMetadata, refusal);
            return out;
        }
    }
    const TSourceEmptyTest* emptyTest = empty ? &*empty : nullptr;
    if (job.DryRun) {
        out.Written.assign(static_cast<std::size_t>(out.Grid.Cells()), 0);
        for (std::int64_t n = 0; n < out.Grid.Cells(); ++n) {
            const auto i = static_cast<std::int32_t>(n % out.Grid.Cols), j = static_cast<std::int32_t>(n / out.Grid.Cols);
            if (emptyTest && emptyTest->Empty(SheetCellBlock(job.Cut, out.PictureW, out.PictureH, i, j))) {
                ++out.Skipped;
                continue;
            }
            out.Written[static_cast<std::size_t>(n)] = 1;
            ++out.WrittenCount;
        }
        WriteMetadata(source, picture, job, out);
        return out;
    }

    const TCutPlan plan{source, job, out.Namer, emptyTest, out.Grid, out.Folder};
    RunCellWriters(out, job.Jobs, [&plan]() -> TCellWrite {
        auto writer = std::make_shared<TCellWriter>(plan);
        return [writer](std::int64_t n) { return writer->Write(n); };
    }, progress);

    WriteMetadata(source, picture, job, out);
    return out;
}

}  // namespace

std::string MetadataRefusal(const std::string& option, const std::string& path, const std::string& cellDir)
{
    if (path == "-") return {};
    if (files::DirectoryExists(path)) {
        const bool cells = files::DirectoryExists(cellDir.empty() ? "." : cellDir) &&
                           RelativeReference(path, cellDir.empty() ? "." : cellDir, CurrentFolder()) == ".";
        return option + " " + path + (cells ? " is the folder of the cells, not a file" : " is a folder, not a file");
    }
    const std::string folder = FolderOf(path);
    std::string reason;
    if (!files::DirectoryExists(folder.empty() ? "." : folder, &reason))
        return "cannot write " + option.substr(2) + " " + path + ": " + folder + ": " + reason;
    return {};
}

TCutOutcome RunCutJob(const TSourcePicture& source, const TCutJob& job, const TCutProgress& progress)
{
    return Run(TSourceView(source), &source, job, progress);
}

TCutOutcome RunCutJob(const TBitmap& source, const TCutJob& job, const TCutProgress& progress)
{
    return Run(TSourceView(source), nullptr, job, progress);
}
