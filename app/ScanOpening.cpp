#include "ScanOpening.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>
#include <algorithm>

#include "CProgressCtrl.h"
#include "CStatic.h"
#include "DebugLog.h"
#include "VolData.h"

#ifdef TESSARON_WITH_IMPORT
#include "ScanConversion.h"
#endif

namespace scan_opening {

const char* const kOpenFilter =
    "Volume Data Files (*.dat)|*.dat|"
    "Scans (*.nii *.nii.gz *.hdr *.nrrd *.nhdr *.dcm *)|*.nii *.nii.gz *.hdr *.nrrd *.nhdr *.dcm *|"
    "All Files (*)|*||";
const char* const kScanFilterName = "Scans (*.nii *.nii.gz *.hdr *.nrrd *.nhdr *.dcm *)";

namespace {

// Longest first, so ".nii.gz" is found before ".gz" could be.
const char* const kScanSuffixes[] = {".nii.gz", ".nii", ".hdr", ".img", ".nrrd", ".nhdr", ".dcm"};

bool endsWithNoCase(const QString& name, const char* suffix) {
    return name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

// A DICOM file with the standard preamble: "DICM" after 128 bytes.
bool hasDicomMark(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return false;
    if (!file.seek(128)) return false;
    return file.read(4) == QByteArrayLiteral("DICM");
}

// Hides, while the scan filter is chosen, the files that filter's "*" lets through but that are
// no scan.
class ScanNameFilter : public QSortFilterProxyModel {
public:
    ScanNameFilter(QFileDialog* dialog_) : QSortFilterProxyModel(dialog_), dialog(dialog_) {}
    void refresh() { invalidateFilter(); }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        if (dialog->selectedNameFilter() != QLatin1String(kScanFilterName)) return true;
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (files == nullptr) return true;
        const QModelIndex index = files->index(row, 0, parent);
        return files->isDir(index) || isScanFileName(files->fileName(index));
    }

private:
    QFileDialog* dialog;
};

}  // namespace

bool isScanFileName(const QString& name) {
    for (const char* suffix : kScanSuffixes) {
        if (endsWithNoCase(name, suffix)) return !endsWithNoCase(name, ".img");
    }
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) return dot < 0;  // no extension; a hidden file (".name") is none of ours
    const QString suffix = name.mid(dot + 1);
    if (suffix.isEmpty()) return false;
    for (QChar c : suffix) {
        if (!c.isDigit()) return false;
    }
    return true;
}

void narrowScanFilter(QFileDialog* dialog) {
    if (dialog == nullptr) return;
    auto* proxy = new ScanNameFilter(dialog);
    dialog->setProxyModel(proxy);
    QObject::connect(dialog, &QFileDialog::filterSelected, proxy, [proxy] { proxy->refresh(); });
}

bool isScanPath(const std::string& path) {
    const QString name = QString::fromStdString(path);
    const QFileInfo info(name);
    if (info.isDir()) return true;
    if (endsWithNoCase(info.fileName(), ".dat")) return false;
    for (const char* suffix : kScanSuffixes) {
        if (endsWithNoCase(info.fileName(), suffix)) return true;
    }
    // Only a plain file is looked into: a named pipe would block the read.
    return info.isFile() && hasDicomMark(name);
}

std::string scanTitle(const std::string& path) {
    const QFileInfo info(QString::fromStdString(path));
    if (info.isDir()) {
        const QString name = QDir(info.absoluteFilePath()).dirName();
        return (name.isEmpty() ? info.absoluteFilePath() : name).toStdString();
    }
    const QString name = info.fileName();
    for (const char* suffix : kScanSuffixes) {
        if (endsWithNoCase(name, suffix) && name.size() > int(qstrlen(suffix))) {
            return name.left(name.size() - int(qstrlen(suffix))).toStdString();
        }
    }
    return info.completeBaseName().toStdString();
}

#ifdef TESSARON_WITH_IMPORT

namespace {

// The converter reports to one sink; the dialog has the bar and the label apart. The label is
// drawn at once, so each stage shows while it runs.
class PanelProgress : public ProgressSink {
public:
    PanelProgress(CProgressCtrl* bar_, CStatic* label_) : bar(bar_), label(label_) {}
    void setLabelText(const std::string& text) override {
        if (label == nullptr) return;
        label->setLabelText(text);
        label->redrawWindow();
    }
    void setRange(int minimum, int maximum) override {
        if (bar) bar->setRange(minimum, maximum);
    }
    void setPosition(int position) override {
        if (bar) bar->setPosition(position);
    }

private:
    CProgressCtrl* bar;
    CStatic* label;
};

}  // namespace

bool scansSupported() {
    return true;
}

bool loadScan(VolData& volume, const std::string& path, CProgressCtrl* bar, CStatic* label,
              std::string* reason) {
    PanelProgress progress(bar, label);
    ConversionOptions options;
    options.read.progress = &progress;
    options.read.wholeSeries = true;
    options.resample = ConversionOptions::Resample::WhereAnisotropic;
    options.announceStages = true;
    options.read.optionHints = false;
    ConvertedScan scan;
    if (!convertScan(path, options, &scan, reason)) return false;
    for (const std::string& warning : scan.volume.warnings) {
        debugLog("[Tessaron|ScanOpening|loadScan]: " + warning);
    }

    // The densities move into a buffer the volume takes over; the converter's copy goes before
    // the gradients are computed, so the two never coexist with the gradient field.
    std::vector<uint16_t>& densities = scan.mapped.densities;
    LargeBuffer<int16_t> samples = volume.allocateSamples(densities.size());
    if (!samples) {
        *reason = "not enough memory to load '" + path + "'";
        return false;
    }
    std::transform(densities.begin(), densities.end(), samples.get(),
                   [](uint16_t d) { return int16_t(d); });
    std::vector<uint16_t>().swap(densities);
    reason->clear();
    return volume.loadSamples(path, int(scan.volume.dims[0]), int(scan.volume.dims[1]),
                              int(scan.volume.dims[2]), std::move(samples));
}

#else

bool scansSupported() {
    return false;
}

bool loadScan(VolData&, const std::string& path, CProgressCtrl*, CStatic*, std::string* reason) {
    *reason = "'" + path + "': this build of the viewer reads no scans (DICOM, NIfTI, NRRD); "
              "convert it with tessaron-import";
    return false;
}

#endif

}  // namespace scan_opening
