/*
 * Casts the views of an orbit one after another on all ranks, with rank 0 writing each image.
 * Opening the writer, each write and the finish are followed by agreeOnSuccess, so a failure on
 * rank 0 ends the orbit everywhere instead of leaving the others in the next collective call.
 */
#include "DistOrbit.h"

#include <cstdio>
#include <memory>

#include "MpiSession.h"
#include "SequenceProgress.h"
#include "SlabBrickGrid.h"
#include "TerminalProgress.h"

std::string castOrbit(const DistRenderJob& job, const SlabVolume& slab, DistFrame frame,
                      SlabBrickGrid& grid, MPI_Comm comm) {
    int rank = 0;
    MPI_Comm_rank(comm, &rank);
    const int frames = int(job.orbitViews.size());
    std::string error;
    bool ok = true;
    if (rank == 0) {
        if (job.frameWriter == nullptr) {
            ok = false;
            error = "no place for the orbit's frames";
        } else {
            ok = job.frameWriter->open(error);
        }
    }
    if (!agreeOnSuccess(comm, ok, error)) return error.empty() ? "the orbit failed" : error;

    // One bar across all frames, on rank 0 unless asked to be quiet.
    std::unique_ptr<TerminalProgress> bar;
    // Declared after bar and so destroyed before it, since it holds a pointer to it.
    std::unique_ptr<SequenceProgress> sequence;
    if (rank == 0 && !job.quiet) {
        bar = std::make_unique<TerminalProgress>(stderr);
        sequence = std::make_unique<SequenceProgress>(bar.get(), frames);
    }
    for (int index = 0; index < frames; ++index) {
        // frame is this function's own copy, so the caller's view stays unchanged.
        frame.viewMatrix = job.orbitViews[size_t(index)];
        if (sequence) sequence->beginFrame(index);
        const DistFrameResult result = castDistributed(slab, frame, comm, sequence.get(), &grid);
        if (!result.error.empty()) return result.error;
        // The other ranks count as successful without touching frameWriter, which is checked for
        // null on rank 0 alone.
        ok = rank != 0 || job.frameWriter->write(index, result.image.data(), error);
        if (!agreeOnSuccess(comm, ok, error)) return error.empty() ? "the orbit failed" : error;
    }
    ok = rank != 0 || job.frameWriter->finish(error);
    if (!agreeOnSuccess(comm, ok, error)) return error.empty() ? "the orbit failed" : error;
    if (sequence) sequence->finish();
    return "";
}
