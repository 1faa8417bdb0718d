/*
 * Renders one volume across MPI ranks: each rank loads its own slab of z-layers, the ranks cast
 * the frame together, and rank 0 writes the picture, the optional raw image and the figures.
 * runDistributedRender wraps render, whose phases (opening outputs, header, slab, brick ranges,
 * cast, writing) share one job and one communicator. The ranks must reach the MPI collectives in
 * the same order, so a step that can fail on one rank records ok and error and leaves the return
 * to an agreeOnSuccess vote. An exception that escapes render aborts the whole job instead. MPI
 * must be initialised before the entry point is called.
 */
#include "DistRender.h"

#include <sys/resource.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <thread>

#include "AtomicFile.h"
#include "DistRayCaster.h"
#include "MpiSession.h"
#include "PngImage.h"
#include "RayCaster.h"
#include "SlabBrickGrid.h"
#include "TerminalProgress.h"
#include "VolData.h"

namespace {

constexpr int kBadRun = kFailedRunStatus;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Ranks that share this node (and its cores).
int ranksOnThisNode(MPI_Comm comm) {
    MPI_Comm node;
    // Collective over comm, so every rank has to call it. Equal keys (0) keep the ranks in their
    // old order.
    MPI_Comm_split_type(comm, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &node);
    int size = 1;
    MPI_Comm_size(node, &size);
    // The split created a new communicator, which this function owns and must release.
    MPI_Comm_free(&node);
    return size;
}

// The view the rotations give, turned exactly as the single-process renderer turns it.
Matrix4 viewMatrixOf(const std::vector<Vector4>& rotations) {
    RayCaster* caster = RayCaster::instance();
    for (const Vector4& rotation : rotations) caster->rotate(rotation);
    // The matrix is copied out before destroyInstance ends the instance it came from.
    const Matrix4 view = caster->getViewMatrix();
    RayCaster::destroyInstance();
    return view;
}

int render(const DistRenderJob& job, MPI_Comm comm) {
    int rank = 0, ranks = 1;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &ranks);
    std::string error;
    // Called on every rank after a failed vote: agreeOnSuccess has by then brought the failing
    // rank's reason to rank 0, so one line appears while each rank returns the same status.
    auto fail = [&](const std::string& message) {
        if (rank == 0) std::fprintf(stderr, "tessaron-render: %s\n", message.c_str());
        return kBadRun;
    };

    // Rank 0 writes every output; they are created first, so an unwritable folder is reported
    // before the work.
    std::unique_ptr<AtomicFile> pngFile, rawFile;
    // Ranks other than 0 open nothing and vote with true, so only rank 0 can fail this first step.
    bool ok = true;
    if (rank == 0) {
        pngFile = std::make_unique<AtomicFile>(job.outputPath);
        if (!pngFile->open(&error)) {
            ok = false;
            error = "cannot write '" + job.outputPath + "': " + error;
        } else if (!job.rawPath.empty()) {
            rawFile = std::make_unique<AtomicFile>(job.rawPath);
            if (!rawFile->open(&error)) {
                ok = false;
                error = "cannot write '" + job.rawPath + "': " + error;
            }
        }
    }
    if (!agreeOnSuccess(comm, ok, error)) return fail(error);

    const auto loadStart = std::chrono::steady_clock::now();
    SlabVolume slab;
    ok = slab.readHeader(job.volumePath, error);
    if (!agreeOnSuccess(comm, ok, error)) return fail(error);
    const SlabLayout layout{slab.dimZ, ranks};
    // No vote is needed: the test uses only the header's depth and the rank count, which are the
    // same on each rank, so they all return here or none does.
    if (!layout.thickEnough()) {
        return fail("volume '" + job.volumePath + "' has " + std::to_string(slab.dimZ) +
                    " z-layers, too few for " + std::to_string(ranks) +
                    " ranks: every slab needs at least " + std::to_string(SlabLayout::kMinLayers) +
                    " layers (use at most " +
                    std::to_string(std::max(1, slab.dimZ / SlabLayout::kMinLayers)) + " ranks)");
    }
    ok = slab.readSlab(rank, ranks, slabNeedsFor(job.mode, job.trilinear), error);
    if (!agreeOnSuccess(comm, ok, error)) return fail(error);
    // hardware_concurrency may return 0 when the count is unknown; that becomes 1.
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    // With 16 cores and 4 ranks on the node each rank gets 4 threads; with 4 cores and 8 ranks the
    // division gives 0, raised to 1. ranksOnThisNode is collective and runs only when job.threads
    // is not positive, so that setting must be the same on every rank.
    const int threads = job.threads > 0 ? job.threads : std::max(1, cores / ranksOnThisNode(comm));
    // The bricks' ranges depend on the slab alone: they belong to its load, as its gradients do.
    SlabBrickGrid grid;
    ok = true;
    try {
        // The arena caps the threads of the parallel_for inside scanRanges. A bad_alloc thrown in
        // a worker comes back out of execute, so it can be caught here and put to the vote.
        tbb::task_arena(threads).execute([&] { grid.scanRanges(slab); });
    } catch (const std::bad_alloc&) {
        ok = false;
        error = "not enough memory for the slab's bricks";
    }
    if (!agreeOnSuccess(comm, ok, error)) return fail(error);
    // Collective, so it stands outside the rank 0 test below although only rank 0 prints the
    // count.
    const GlobalHistogram histogram = reduceHistogram(slab, comm);
    // Read after the reduction, so rank 0's figure includes waiting for the slowest rank's load.
    const double loadSeconds = secondsSince(loadStart);
    if (rank == 0 && !job.quiet && histogram.clamped > 0) {
        std::fprintf(stderr,
                     "[Tessaron|VolData|loadData]: %llu Dichtewerte außerhalb von 0 bis 4095 "
                     "wurden auf diesen Bereich begrenzt.\n",
                     (unsigned long long)histogram.clamped);
    }

    // The transfer table as a fresh load leaves it, then as the options build it.
    VolData tableHolder;
    tableHolder.setGreyRamp(0, kMaxDensity);
    if (job.rebuildTable) {
        // A copy, because the job is const and the call below receives a pointer to non-const
        // points.
        std::vector<ControlPoint> points = job.points;
        tableHolder.buildTransferTable(job.rangeStart, job.rangeEnd, points.data(),
                                       int(points.size()));
    }

    DistFrame frame;
    frame.width = job.width;
    frame.height = job.height;
    frame.mode = job.mode;
    frame.stepSize = job.step;
    frame.hitValue = job.hitValue;
    frame.trilinear = job.trilinear;
    frame.light = job.light;
    frame.viewMatrix = viewMatrixOf(job.rotations);
    frame.table = tableHolder.getTransferTable();
    frame.threads = threads;
    frame.crop = job.crop;
    frame.clip = job.clip;

    // Standard error of the ranks is no terminal under a launcher; rank 0 draws the bar
    // unless asked to be quiet.
    std::unique_ptr<TerminalProgress> progress;
    if (rank == 0 && !job.quiet) progress = std::make_unique<TerminalProgress>(stderr);
    const auto castStart = std::chrono::steady_clock::now();
    // The grid recognises its slab by address, so the slab must stay where it was scanned for the
    // prepared ranges to count.
    DistFrameResult result = castDistributed(slab, frame, comm, progress.get(), &grid);
    const double castSeconds = secondsSince(castStart);
    progress.reset();
    // Decided without a vote: the gather below needs every rank, so error has to be set on all
    // ranks or on none.
    if (!result.error.empty()) return fail(result.error);

    // Measured before the PNG is built, so rank 0's figure covers loading and casting but not the
    // encoding.
    const double rss = peakRssMegabytes();
    std::vector<double> rssOfRank(static_cast<size_t>(ranks), 0.0);
    MPI_Gather(&rss, 1, MPI_DOUBLE, rssOfRank.data(), 1, MPI_DOUBLE, 0, comm);

    ok = true;
    if (rank == 0) {
        std::optional<PngImage> picture;
        try {
            // The optional lets the picture be constructed inside the try and still be used after
            // it.
            picture.emplace(PngImage::fromBottomUpRgba(result.image.data(), job.width, job.height,
                                                       job.alpha ? 4 : 3));
        } catch (const std::bad_alloc&) {
            ok = false;
            error = "not enough memory for the image (" + std::to_string(job.width) + " x " +
                    std::to_string(job.height) + " pixels)";
        }
        if (!ok) {
            // Reported below, after the other ranks agree.
        } else if (!picture->writeTo(pngFile->stream(), &error) || !pngFile->commit(&error)) {
            ok = false;
            error = "cannot write '" + job.outputPath + "': " + error;
        } else if (rawFile) {
            const size_t bytes = result.image.size();
            if (std::fwrite(result.image.data(), 1, bytes, rawFile->stream()) != bytes ||
                !rawFile->commit(&error)) {
                // A short fwrite leaves no message, so errno supplies the reason; a message from
                // commit is kept.
                if (error.empty()) error = std::strerror(errno);
                ok = false;
                error = "cannot write '" + job.rawPath + "': " + error;
            }
        }
    }
    // Carries a write failure on rank 0 to every rank's exit status, and keeps the figures from
    // being printed for a failed run.
    if (!agreeOnSuccess(comm, ok, error)) return fail(error);

    if (rank == 0 && job.stats) {
        std::printf("load_seconds: %.6f\n", loadSeconds);
        std::printf("cast_seconds: %.6f\n", castSeconds);
        // The cast widens before multiplying: 50000 x 50000 is 2.5 billion, beyond a 32-bit int.
        std::printf("rays: %lld\n", (long long)job.width * job.height);
        std::printf("samples: %llu\n", (unsigned long long)result.samples);
        std::printf("samples_per_second: %.0f\n",
                    castSeconds > 0.0 ? double(result.samples) / castSeconds : 0.0);
        std::printf("ranks: %d\n", ranks);
        std::printf("max_rank_peak_rss_mb: %.1f\n",
                    *std::max_element(rssOfRank.begin(), rssOfRank.end()));
        std::printf("rank_peak_rss_mb:");
        for (double r : rssOfRank) std::printf(" %.1f", r);
        std::printf("\n");
        std::printf("rank_cast_cpu_seconds:");
        for (double c : result.castCpuSeconds) std::printf(" %.3f", c);
        std::printf("\n");
        std::printf("handed_back_refinements: %llu\n", (unsigned long long)result.handedBack);
    }
    return 0;
}

}  // namespace

double peakRssMegabytes() {
    // Zero-initialised, so a failing getrusage yields 0.0 rather than garbage.
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

GlobalHistogram reduceHistogram(const SlabVolume& slab, MPI_Comm comm) {
    std::vector<uint64_t> counts(kDensityCount, 0);
    MPI_Allreduce(slab.counts.data(), counts.data(), kDensityCount, MPI_UINT64_T, MPI_SUM, comm);
    GlobalHistogram result;
    MPI_Allreduce(&slab.clamped, &result.clamped, 1, MPI_UINT64_T, MPI_SUM, comm);
    // The loader's scaling: counts in integers, the most frequent density at 50.0.
    const uint64_t maximum = *std::max_element(counts.begin(), counts.end());
    // Without any counted sample the bins stay zero; going on would divide by zero.
    if (maximum == 0) return result;
    // For a maximum of 1000 the scale is 1 / (1000 * 0.02) = 0.05, so a count of 1000 becomes 50
    // and a count of 200 becomes 10.
    const double scale = 1.0 / (double(maximum) * double(0.02f));
    for (int i = 0; i < kDensityCount; ++i) {
        result.bins[size_t(i)] = float(double(counts[size_t(i)]) * scale);
    }
    return result;
}

int runDistributedRender(const DistRenderJob& job) {
    try {
        // Failures the ranks agreed on come back as the return value; the handler below is for
        // exceptions thrown on a single rank.
        return render(job, MPI_COMM_WORLD);
    } catch (const std::exception& e) {
        // Where the ranks cannot agree (another rank may wait in a collective), this rank speaks
        // and an abort ends them all with the same status.
        int rank = 0;
        MPI_Comm_rank(MPI_COMM_WORLD, &rank);
        const std::string who = rank == 0 ? "" : "rank " + std::to_string(rank) + ": ";
        const bool memory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
        std::fprintf(stderr, "tessaron-render: %s%s\n", who.c_str(),
                     memory ? "not enough memory for the slab or the image" : e.what());
        // Flushed first, since the abort may end the process without writing out buffers.
        std::fflush(stderr);
        MPI_Abort(MPI_COMM_WORLD, kBadRun);
        return kBadRun;
    }
}
