// An orbit across the ranks: the frames of DistRenderJob::orbitViews cast one after another
// from the slabs already loaded, each handed to rank 0's frame writer.
#pragma once

#include <mpi.h>

#include <string>

#include "DistRayCaster.h"
#include "DistRender.h"

class SlabBrickGrid;

// Collective. frame holds everything but the view. Returns "" when every frame was cast and
// written; otherwise, on every rank, a failure (on rank 0 its reason).
std::string castOrbit(const DistRenderJob& job, const SlabVolume& slab, DistFrame frame,
                      SlabBrickGrid& grid, MPI_Comm comm);
