#include "MpiSession.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

MpiSession* MpiSession::theSession = nullptr;

namespace {

// A failing MPI call (the library running out of memory, a lost peer) would by default end the
// job with status 16 and, under mpirun -q, no word. Instead the rank says what failed in one line
// and ends every rank with the program's status for a failed run.
void reportMpiFailure(MPI_Comm*, int* code, ...) {
    char text[MPI_MAX_ERROR_STRING] = {};
    int length = 0;
    MPI_Error_string(*code, text, &length);
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    const std::string who = rank == 0 ? "" : "rank " + std::to_string(rank) + ": ";
    std::fprintf(stderr, "tessaron-render: %sMPI failed (%s), possibly for lack of memory\n",
                 who.c_str(), text);
    std::fflush(stderr);
    MPI_Abort(MPI_COMM_WORLD, kFailedRunStatus);
}

}  // namespace

bool MpiSession::launchedByMpi() {
    for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"}) {
        if (std::getenv(name) != nullptr) return true;
    }
    return false;
}

MpiSession::MpiSession(int& argc, char**& argv) {
    int provided = 0;
    // Worker threads cast rays; only the main thread talks to MPI.
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    MPI_Errhandler handler;
    MPI_Comm_create_errhandler(&reportMpiFailure, &handler);
    MPI_Comm_set_errhandler(MPI_COMM_WORLD, handler);
    MPI_Errhandler_free(&handler);
    if (rank != 0) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr) std::fclose(stdout);
    }
    theSession = this;
}

MpiSession::~MpiSession() {
    theSession = nullptr;
    std::fflush(stdout);
    MPI_Finalize();
}

bool agreeOnSuccess(MPI_Comm comm, bool ok, std::string& message) {
    int rank = 0, ranks = 1;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &ranks);
    const int mine = ok ? ranks : rank;
    int first = ranks;
    MPI_Allreduce(&mine, &first, 1, MPI_INT, MPI_MIN, comm);
    if (first == ranks) return true;
    if (first != 0) {
        // The reason travels to rank 0, which speaks for all.
        constexpr int kTagReason = 90;
        if (rank == first) {
            MPI_Send(message.data(), int(message.size()), MPI_CHAR, 0, kTagReason, comm);
        } else if (rank == 0) {
            MPI_Status status;
            MPI_Probe(first, kTagReason, comm, &status);
            int length = 0;
            MPI_Get_count(&status, MPI_CHAR, &length);
            std::vector<char> text(size_t(length) + 1, '\0');
            MPI_Recv(text.data(), length, MPI_CHAR, first, kTagReason, comm, MPI_STATUS_IGNORE);
            message = "rank " + std::to_string(first) + ": " + text.data();
        }
    }
    return false;
}
