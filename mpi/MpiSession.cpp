#include "MpiSession.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

MpiSession* MpiSession::theSession = nullptr;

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
