// Opening scans in the viewer: which paths are scans (DICOM, NIfTI, NRRD) rather than volume
// files, the title a scan gives the window, and the load of a scan into the volume through the
// converter's own conversion (no temporary file).
#pragma once

#include <QString>
#include <string>

class CProgressCtrl;
class QFileDialog;
class CStatic;
class VolData;

// Commands of the items added to the "Datei" menu at start.
constexpr int ID_FILE_OPEN_FOLDER = 34000;
constexpr int ID_RECENT_FIRST = 34010;
constexpr int ID_RECENT_LAST = 34017;

namespace scan_opening {

// The file dialog's filters: volume files first, then scans, then every file.
extern const char* const kOpenFilter;
// The name filter of scans in that list (as Qt shows it).
extern const char* const kScanFilterName;

// Makes the scan filter's "*" stand for files without an extension (DICOM files are often named
// so, or by a UID ending in digits): while the scan filter is chosen, the dialog lists folders,
// the scan formats' names and such files only.
void narrowScanFilter(QFileDialog* dialog);

// A name the scan filter lists: a scan format's extension, none, or a UID-like numeric one.
bool isScanFileName(const QString& name);

// True for a folder (a DICOM series), for the scan formats' names (.nii, .nii.gz, .hdr, .img,
// .nrrd, .nhdr, .dcm) and for a file that carries the DICOM mark; false for *.dat and any other
// file, which is loaded as a volume file.
bool isScanPath(const std::string& path);

// A scan file's name without its format's extension ("head.nii.gz" -> "head"), a folder's name.
std::string scanTitle(const std::string& path);

// Whether this build can read scans (the converter's libraries were found).
bool scansSupported();

// Converts the scan as tessaron-import does (the modality's default mapping, anisotropic voxels
// resampled to cubes) and loads the densities into volume, reporting each stage to bar and
// label. On failure returns false with the one-line reason (empty when the volume's own load
// logged it) and volume is left as it was.
bool loadScan(VolData& volume, const std::string& path, CProgressCtrl* bar, CStatic* label,
              std::string* reason);

}  // namespace scan_opening
