// tessaron-render --orbit N --movie, run as a process: the movie decodes with FFmpeg's own
// decoder to N frames of the image size, each close to the orbit's PNG frame at its angle (the
// encoding is lossy), and the rows are not upside down.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "Phantom.h"
#include "PngImage.h"
#include "ProcessRun.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace fs = std::filesystem;

namespace {

// Every frame of the movie's video stream as RGB, top row first; empty when it cannot be read.
std::vector<std::vector<uint8_t>> decodeFrames(const std::string& path, int& width, int& height) {
    // Stays empty when the file does not open or has no video stream; width and height then keep
    // the caller's values.
    std::vector<std::vector<uint8_t>> frames;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return frames;
    avformat_find_stream_info(format, nullptr);
    const int streamIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (streamIndex >= 0) {
        const AVCodecParameters* parameters = format->streams[streamIndex]->codecpar;
        const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
        AVCodecContext* codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, parameters);
        avcodec_open2(codec, decoder, nullptr);
        width = codec->width;
        height = codec->height;
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        SwsContext* scale = nullptr;
        // One packet may give no frame, one or several, so this takes frames until the decoder
        // needs more input or has ended.
        auto receive = [&] {
            while (avcodec_receive_frame(codec, frame) >= 0) {
                // The converter is kept from frame to frame and rebuilt if the frame size or pixel
                // format changes.
                scale = sws_getCachedContext(
                    scale, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                    frame->height, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr);
                std::vector<uint8_t> rgb(size_t(frame->width) * frame->height * 3);
                uint8_t* out[1] = {rgb.data()};
                // Rows are packed without padding, 48 * 3 = 144 bytes at the test's width, so that
                // the buffer lines up byte for byte with the PNG's pixels.
                const int stride[1] = {frame->width * 3};
                sws_scale(scale, frame->data, frame->linesize, 0, frame->height, out, stride);
                frames.push_back(std::move(rgb));
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == streamIndex) {
                avcodec_send_packet(codec, packet);
                receive();
            }
            // The next read reuses the packet, so its data is released here, for packets of other
            // streams as well.
            av_packet_unref(packet);
        }
        // A null packet tells the decoder that the input has ended; it then hands out the frames
        // it still holds back, without which the last ones could be missing from the count.
        avcodec_send_packet(codec, nullptr);
        receive();
        sws_freeContext(scale);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
    }
    avformat_close_input(&format);
    return frames;
}

// Mean absolute difference per byte, from 0 for equal pictures up to 255: {10, 20} against {13,
// 15} gives (3 + 5) / 2 = 4. The buffers should have the same, non-zero length, since the sum runs
// over the shorter one and the division uses the size of a.
double meanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

// The picture upside down.
std::vector<uint8_t> flipped(const std::vector<uint8_t>& rgb, int width, int height) {
    std::vector<uint8_t> out(rgb.size());
    const size_t row = size_t(width) * 3;
    for (int y = 0; y < height; ++y) {
        // Row y goes to height - 1 - y: of 32 rows, row 0 lands in row 31.
        std::copy_n(rgb.begin() + long(y * row), row, out.begin() + long((height - 1 - y) * row));
    }
    return out;
}

// The parameter is the movie's file extension. Each test gets its own folder with a small
// generated volume, which the program reads in a process of its own.
class MovieWriterTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "tessaron-movie-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        volumePath = folder + "/head.dat";
        ASSERT_TRUE(writeVolumeFile(volumePath, 24, 24, 16, generatePhantom(24, 24, 16)));
    }
    void TearDown() override { fs::remove_all(folder); }
    process_run::ProcessResult run(const std::vector<std::string>& args) const {
        return process_run::run("", TESSARON_RENDER_BIN, args, folder);
    }
    std::string folder, volumePath;
};

TEST_P(MovieWriterTest, DecodesToTheOrbitsFramesAtTheImageSize) {
    constexpr int kFrames = 6;
    // Both runs share these options, so the movie and the PNG frames show the same scene. Width
    // and height are even, as a movie needs, and unequal, so that swapped sides would be noticed.
    const std::vector<std::string> common = {volumePath,
                                             "--mode",
                                             "composite",
                                             "--trilinear",
                                             "--light",
                                             "--point",
                                             "1100:0.2:e6aa8c",
                                             "--point",
                                             "3000:0.9:ffffff",
                                             "--rotate",
                                             "1,0,0,-1.2",
                                             "--width",
                                             "48",
                                             "--height",
                                             "32",
                                             "--orbit",
                                             std::to_string(kFrames)};
    const std::string movie = folder + "/orbit." + GetParam();
    std::vector<std::string> args = common;
    args.insert(args.end(), {"--movie", movie});
    const auto r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "the encoder's statistics must not reach the terminal";
    // Start again from the common options, because --movie and -o exclude each other. This run
    // writes frame_0.png to frame_5.png beside the movie.
    args = common;
    args.insert(args.end(), {"-o", folder + "/frame_%d.png"});
    ASSERT_EQ(run(args).status, 0);

    int width = 0, height = 0;
    const auto frames = decodeFrames(movie, width, height);
    EXPECT_EQ(width, 48);
    EXPECT_EQ(height, 32);
    // The loop below indexes frames by k, so a wrong count must stop the test here.
    ASSERT_EQ(frames.size(), size_t(kFrames));
    for (int k = 0; k < kFrames; ++k) {
        PngImage png;
        ASSERT_TRUE(png.read(folder + "/frame_" + std::to_string(k) + ".png"));
        const double same = meanDifference(frames[size_t(k)], png.pixels);
        const double upsideDown =
            meanDifference(flipped(frames[size_t(k)], width, height), png.pixels);
        // The limit is an average of 8 steps out of 255, which leaves room for the encoding's
        // loss.
        EXPECT_LT(same, 8.0) << "frame " << k;
        // A relative check: if the upright frame differs by 3, the flipped one must differ by more
        // than 6. It needs a picture that is not symmetric from top to bottom.
        EXPECT_LT(same * 2.0, upsideDown) << "frame " << k << " must not be upside down";
    }
    // Only the movie is left beside the frames: no temporary file.
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, MovieWriterTest, ::testing::Values("mp4", "webm"));

TEST(MovieWriterOptionsTest, RefusesMisuse) {
    std::string pattern = ::testing::TempDir() + "tessaron-movie-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string folder = pattern, volume = folder + "/v.dat";
    ASSERT_TRUE(writeVolumeFile(volume, 8, 8, 8, generatePhantom(8, 8, 8)));
    // The arguments follow the volume path; mentions is a part of the message expected on stderr.
    // Size 17 is odd, which a movie cannot have, and the folder "missing" does not exist.
    const struct {
        std::vector<std::string> args;
        const char* mentions;
    } cases[] = {
        {{"--movie", folder + "/m.mp4"}, "--movie needs --orbit"},
        {{"--orbit", "2", "--movie", folder + "/m.mp4", "-o", folder + "/f%d.png"},
         "cannot be combined"},
        {{"--orbit", "2", "--size", "17", "--movie", folder + "/m.mp4"}, "even width and height"},
        {{"--orbit", "2", "--movie", folder + "/m.unknownext"}, "no video container"},
        {{"--orbit", "2", "--movie", folder + "/missing/m.mp4"}, "cannot write"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{volume};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = process_run::run("", TESSARON_RENDER_BIN, args, folder);
        EXPECT_EQ(r.status, 2) << c.mentions;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
        // The folder is looked at after each case, so a file left behind is reported with the case
        // that wrote it.
        for (const auto& entry : fs::directory_iterator(folder)) {
            EXPECT_EQ(entry.path().filename(), "v.dat") << c.mentions;
        }
    }
    fs::remove_all(folder);
}

}  // namespace
