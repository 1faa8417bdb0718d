// The MPI side of a process that an MPI launcher (mpirun, mpiexec, srun) started: detection of
// the launch, initialisation and finalisation, and the rule that only rank 0 speaks.
#pragma once

#include <mpi.h>

#include <string>

// The exit status of a failed run, on every rank.
constexpr int kFailedRunStatus = 2;

class MpiSession {
public:
    // True when the environment shows an MPI launch (Open MPI, PMIx or PMI variables).
    static bool launchedByMpi();

    // Initialises MPI; on every rank but 0 standard output goes to /dev/null, so help texts and
    // figures appear once. A failing MPI call ends every rank with kFailedRunStatus and one line
    // from the rank it failed on. One session per process.
    MpiSession(int& argc, char**& argv);
    ~MpiSession();
    MpiSession(const MpiSession&) = delete;
    MpiSession& operator=(const MpiSession&) = delete;

    // The running session, or null in a single-process run.
    static MpiSession* current() { return theSession; }
    // Whether this process prints messages: rank 0 of a session, or any single process.
    static bool speaks() { return theSession == nullptr || theSession->rank == 0; }

    int rank = 0;
    int size = 1;

private:
    static MpiSession* theSession;
};

// Collective: every rank passes whether its step succeeded and, if not, why. True on every rank
// when all succeeded; otherwise false on every rank, and on rank 0 message holds the reason of
// the lowest failing rank.
bool agreeOnSuccess(MPI_Comm comm, bool ok, std::string& message);
