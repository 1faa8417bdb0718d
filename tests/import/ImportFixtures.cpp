// Fixture writers: each format's own library writes the file the converter then reads.
#include "ImportFixtures.h"

#include <gdcmAttribute.h>
#include <gdcmImage.h>
#include <gdcmImageChangeTransferSyntax.h>
#include <gdcmImageWriter.h>
#include <gdcmPhotometricInterpretation.h>
#include <gdcmPixelFormat.h>
#include <gdcmTrace.h>
#include <gdcmTransferSyntax.h>
#include <gdcmUIDGenerator.h>
#include <nifti2_io.h>
#include <teem/air.h>
#include <teem/biff.h>
#include <teem/nrrd.h>

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <cstring>

bool writeNifti(const std::string& path, const std::vector<int64_t>& dims, int datatype,
                const void* data, double slope, double intercept,
                const std::array<double, 3>& spacing, int fileType) {
    nifti_set_debug_level(0);
    int64_t header[8] = {int64_t(dims.size()), 1, 1, 1, 1, 1, 1, 1};
    for (size_t i = 0; i < dims.size(); ++i) header[i + 1] = dims[i];
    nifti_image* image = nifti_make_new_nim(header, datatype, 0);
    if (image == nullptr) return false;
    image->nifti_type = fileType;
    image->scl_slope = slope;
    image->scl_inter = intercept;
    image->dx = image->pixdim[1] = spacing[0];
    image->dy = image->pixdim[2] = spacing[1];
    image->dz = image->pixdim[3] = spacing[2];
    const size_t size = size_t(image->nvox) * size_t(image->nbyper);
    image->data = std::malloc(size);
    std::memcpy(image->data, data, size);
    // The prefix is the path without its extension; the library adds the right one.
    std::string prefix = path;
    for (const char* ext : {".nii.gz", ".nii", ".hdr", ".img"}) {
        const std::string e = ext;
        if (prefix.size() > e.size() && prefix.compare(prefix.size() - e.size(), e.size(), e) == 0) {
            prefix.erase(prefix.size() - e.size());
            break;
        }
    }
    const bool compressed = path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0;
    if (fileType == NIFTI_FTYPE_NIFTI2_1) {
        // The library's writer puts a NIfTI-2 image's header where its data then overwrites it:
        // the header is made by the library (from the image) and the file written here.
        nifti_2_header header;
        image->nifti_type = fileType;
        image->iname_offset = 544;
        if (nifti_convert_nim2n2hdr(image, &header) != 0) {
            nifti_image_free(image);
            return false;
        }
        std::memcpy(header.magic, "n+2\0\r\n\032\n", 8);
        header.vox_offset = 544;
        std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
        bytes.append(4, '\0');  // no extensions
        bytes.append(static_cast<const char*>(image->data), size);
        nifti_image_free(image);
        if (compressed) {
            gzFile out = gzopen(path.c_str(), "wb");
            if (out == nullptr) return false;
            const bool written = gzwrite(out, bytes.data(), unsigned(bytes.size())) == int(bytes.size());
            return gzclose(out) == Z_OK && written;
        }
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        return bool(out);
    }
    if (nifti_set_filenames(image, (prefix + (compressed ? ".nii.gz" : "")).c_str(), 0, 1) != 0) {
        nifti_image_free(image);
        return false;
    }
    if (fileType == NIFTI_FTYPE_NIFTI1_2 || fileType == NIFTI_FTYPE_NIFTI2_2) {
        std::free(image->fname);
        std::free(image->iname);
        image->fname = nifti_makehdrname(prefix.c_str(), fileType, 0, 0);
        image->iname = nifti_makeimgname(prefix.c_str(), fileType, 0, 0);
    }
    nifti_image_write(image);
    nifti_image_free(image);
    return true;
}

bool writeNrrd(const std::string& path, const std::vector<size_t>& sizes, int type,
               const void* data, const std::array<double, 3>& spacing, bool gzip) {
    Nrrd* nrrd = nrrdNew();
    size_t size[NRRD_DIM_MAX];
    for (size_t i = 0; i < sizes.size(); ++i) size[i] = sizes[i];
    if (nrrdWrap_nva(nrrd, const_cast<void*>(data), type, unsigned(sizes.size()), size) != 0) {
        std::free(biffGetDone(NRRD));
        nrrdNix(nrrd);
        return false;
    }
    double spacings[NRRD_DIM_MAX];
    for (size_t i = 0; i < sizes.size(); ++i) spacings[i] = i < 3 ? spacing[i] : AIR_NAN;
    nrrdAxisInfoSet_nva(nrrd, nrrdAxisInfoSpacing, spacings);
    NrrdIoState* io = nrrdIoStateNew();
    io->encoding = gzip ? nrrdEncodingGzip : nrrdEncodingRaw;
    const bool written = nrrdSave(path.c_str(), nrrd, io) == 0;
    if (!written) std::free(biffGetDone(NRRD));
    nrrdIoStateNix(io);
    nrrdNix(nrrd);  // the data belongs to the caller
    return written;
}

bool writeDicomSlice(const std::string& path, const DicomSlice& slice) {
    gdcm::Trace::SetWarning(false);
    gdcm::ImageWriter writer;
    gdcm::Image& image = writer.GetImage();
    image.SetNumberOfDimensions(slice.frames > 1 ? 3 : 2);
    image.SetDimension(0, unsigned(slice.columns));
    image.SetDimension(1, unsigned(slice.rows));
    if (slice.frames > 1) {
        image.SetDimension(2, unsigned(slice.frames));
        image.SetSpacing(2, 2.0);
    }
    image.SetPixelFormat(gdcm::PixelFormat(gdcm::PixelFormat::INT16));
    image.SetPhotometricInterpretation(gdcm::PhotometricInterpretation::MONOCHROME2);
    image.SetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
    image.SetOrigin(slice.position.data());
    image.SetOrigin(2, slice.position[2]);  // a 2-D image keeps only x and y otherwise
    image.SetDirectionCosines(slice.orientation.data());
    // Image spacing is along x (columns), then y (rows).
    image.SetSpacing(0, slice.pixelSpacing[1]);
    image.SetSpacing(1, slice.pixelSpacing[0]);
    image.SetIntercept(slice.intercept);
    image.SetSlope(slice.slope);
    gdcm::DataElement pixels(gdcm::Tag(0x7fe0, 0x0010));
    pixels.SetByteValue(reinterpret_cast<const char*>(slice.pixels.data()),
                        uint32_t(slice.pixels.size() * sizeof(int16_t)));
    image.SetDataElement(pixels);

    gdcm::DataSet& dataSet = writer.GetFile().GetDataSet();
    gdcm::UIDGenerator uids;
    gdcm::Attribute<0x0008, 0x0016> sopClass;
    // CT Image Storage, or Enhanced CT Image Storage for a multi-frame image.
    sopClass.SetValue(slice.frames > 1 ? "1.2.840.10008.5.1.4.1.1.2.1" : "1.2.840.10008.5.1.4.1.1.2");
    dataSet.Replace(sopClass.GetAsDataElement());
    gdcm::Attribute<0x0008, 0x0018> sopInstance;
    sopInstance.SetValue(uids.Generate());
    dataSet.Replace(sopInstance.GetAsDataElement());
    gdcm::Attribute<0x0008, 0x0060> modality;
    modality.SetValue(slice.modality);
    dataSet.Replace(modality.GetAsDataElement());
    gdcm::Attribute<0x0020, 0x000e> series;
    series.SetValue(slice.seriesUid);
    dataSet.Replace(series.GetAsDataElement());
    gdcm::Attribute<0x0020, 0x0013> instance;
    instance.SetValue(slice.instanceNumber);
    dataSet.Replace(instance.GetAsDataElement());
    if (slice.jpegLossless) {
        gdcm::ImageChangeTransferSyntax change;
        change.SetTransferSyntax(gdcm::TransferSyntax::JPEGLosslessProcess14_1);
        change.SetInput(image);
        if (!change.Change()) return false;
        writer.SetImage(change.GetOutput());
    }
    writer.SetFileName(path.c_str());
    return writer.Write();
}
