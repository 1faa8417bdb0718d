// The files the stress driver opens, written in code into a fresh folder: good volumes of
// several shapes (one voxel, a line, thin slabs along each axis, a small head phantom, random
// densities beyond 0..4095) and bad ones (truncated, zero dimensions, no header, an empty file,
// a folder named like a volume, a name that does not exist).
#pragma once

#include <QTemporaryDir>
#include <string>
#include <vector>

struct VolumeFixture {
    std::string path;
    // The file title the window names after a successful open (name without folder and
    // extension).
    std::string title;
    bool good = false;
    int dimX = 0;
    int dimY = 0;
    int dimZ = 0;
};

class VolumeFixtures {
public:
    // Writes every file; isValid() tells whether that worked.
    VolumeFixtures();
    bool isValid() const { return valid; }
    const std::vector<VolumeFixture>& all() const { return fixtures; }
    const VolumeFixture* find(const std::string& path) const;
    std::string folder() const { return dir.path().toStdString(); }
    // Where the saves of the run go; it holds kaputt.json, a refused settings file.
    std::string resultsFolder() const { return folder() + "/results"; }
    // The user's data folder of the run (XDG_DATA_HOME): its presets stay out of the real home.
    std::string dataHome() const { return folder() + "/xdg-data"; }

private:
    void addGood(const std::string& name, int x, int y, int z, std::vector<int16_t> samples);
    void addBad(const std::string& name, const std::string& path);
    QTemporaryDir dir;
    std::vector<VolumeFixture> fixtures;
    bool valid = false;
};
