// FFmpeg (libavformat, libavcodec, libswscale) behind MovieWriter.
#include "MovieWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

// Converts RGBA images to YUV 4:2:0, encodes them and writes the packets to a temporary file that
// finish renames over the target. open builds the whole chain in a State, addFrame feeds it one
// image at a time, and finish drains the encoder and writes the trailer. The calls must come in
// that order, because addFrame and finish use the state without checking it. When a stage fails,
// State's destructor frees what has been set up so far.
constexpr int kFramesPerSecond = 25;

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

// The pointers start as null and the flags as false, so the destructor can run after a failure at
// any point of open.
struct MovieWriter::State {
    std::string target;
    std::string temporary;
    int width = 0;
    int height = 0;
    // Counts frames in ticks of the encoder's time base, 1/25 second: frame 50 is shown at 2
    // seconds.
    int64_t nextPts = 0;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scale = nullptr;
    bool ioOpen = false;
    bool finished = false;

    ~State() {
        if (scale) sws_freeContext(scale);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format) {
            // The output must be closed while the format context that holds pb still exists.
            if (ioOpen) avio_closep(&format->pb);
            avformat_free_context(format);
        }
        if (!finished && !temporary.empty()) std::remove(temporary.c_str());
    }

    // Sends a frame (null: flush) and writes every packet the encoder gives back.
    bool encode(AVFrame* input, std::string& error) {
        int result = avcodec_send_frame(codec, input);
        if (result < 0) {
            error = "encoder: " + avError(result);
            return false;
        }
        // One frame may yield no packet or several, since an encoder can hold frames back. The
        // loop ends with EAGAIN when it wants more input and with EOF once a flush has drained it.
        while ((result = avcodec_receive_packet(codec, packet)) >= 0) {
            // Each frame lasts one tick: without a duration the MP4 muxer's edit list ends
            // before the last frame, and players drop it.
            if (packet->duration == 0) packet->duration = 1;
            // The muxer may have chosen another time base when the header was written. With
            // 1/12800, one tick of 1/25 becomes 512.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // This call takes over the packet's data and leaves the packet blank, so the same one
            // serves the next round.
            result = av_interleaved_write_frame(format, packet);
            if (result < 0) {
                error = "cannot write: " + avError(result);
                return false;
            }
        }
        if (result != AVERROR(EAGAIN) && result != AVERROR_EOF) {
            error = "encoder: " + avError(result);
            return false;
        }
        return true;
    }
};

MovieWriter::MovieWriter() = default;
MovieWriter::~MovieWriter() = default;

bool MovieWriter::open(const std::string& path, int width, int height, std::string& error) {
    // A second open drops the earlier State, and with it a temporary file that was not finished.
    state = std::make_unique<State>();
    State& s = *state;
    s.target = path;
    s.width = width;
    s.height = height;
    // The encoders' own statistics would fill the terminal; errors come back as results.
    av_log_set_level(AV_LOG_ERROR);
    // The container is guessed from the target's name, because the temporary name ends in random
    // characters.
    const AVOutputFormat* container = av_guess_format(nullptr, path.c_str(), nullptr);
    if (container == nullptr || container->video_codec == AV_CODEC_ID_NONE) {
        error = "'" + path + "': no video container for this file name (use .mp4 or .webm)";
        return false;
    }
    // 4:2:0 stores one chroma sample for each block of 2 x 2 pixels.
    if (width % 2 != 0 || height % 2 != 0) {
        error = "a movie needs an even width and height";
        return false;
    }
    const AVCodec* encoder = avcodec_find_encoder(container->video_codec);
    if (encoder == nullptr) {
        error = std::string("no encoder for ") + avcodec_get_name(container->video_codec);
        return false;
    }
    // The temporary file beside the target, renamed by finish.
    const size_t slash = path.find_last_of('/');
    // For "/a.mp4" the folder is empty, and the pattern still begins with "/".
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string pattern = folder + "/." + name + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        error = "cannot write '" + path + "': the folder is not writable";
        return false;
    }
    // Created as a file created with the user's umask would be (mkstemp gives 0600).
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    // Recorded as soon as the file exists, so that the destructor removes it if a later step
    // fails.
    s.temporary = pattern;

    if (avformat_alloc_output_context2(&s.format, container, nullptr, s.temporary.c_str()) < 0) {
        error = "cannot set up the container";
        return false;
    }
    s.stream = avformat_new_stream(s.format, nullptr);
    s.codec = avcodec_alloc_context3(encoder);
    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (!s.stream || !s.codec || !s.frame || !s.packet) {
        error = "not enough memory for the encoder";
        return false;
    }
    s.codec->width = width;
    s.codec->height = height;
    s.codec->time_base = AVRational{1, kFramesPerSecond};
    s.codec->framerate = AVRational{kFramesPerSecond, 1};
    s.codec->pix_fmt = AV_PIX_FMT_YUV420P;
    s.codec->gop_size = kFramesPerSecond;
    // Containers such as MP4 keep the codec's parameters in their header instead of the packets.
    // The encoder has to know this before it is opened.
    if (s.format->oformat->flags & AVFMT_GLOBALHEADER) {
        s.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    int result = avcodec_open2(s.codec, encoder, nullptr);
    if (result < 0) {
        error = std::string("cannot open the encoder ") + encoder->name + ": " + avError(result);
        return false;
    }
    s.stream->time_base = s.codec->time_base;
    // Copied after avcodec_open2, because opening the encoder fills in the extra data the
    // container header needs.
    avcodec_parameters_from_context(s.stream->codecpar, s.codec);
    result = avio_open(&s.format->pb, s.temporary.c_str(), AVIO_FLAG_WRITE);
    if (result < 0) {
        error = "cannot write '" + path + "': " + avError(result);
        return false;
    }
    s.ioOpen = true;
    result = avformat_write_header(s.format, nullptr);
    if (result < 0) {
        error = "cannot write '" + path + "': " + avError(result);
        return false;
    }
    s.frame->format = AV_PIX_FMT_YUV420P;
    s.frame->width = width;
    s.frame->height = height;
    if (av_frame_get_buffer(s.frame, 0) < 0) {
        error = "not enough memory for the frame";
        return false;
    }
    s.scale = sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_YUV420P,
                             SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (s.scale == nullptr) {
        error = "cannot set up the colour conversion";
        return false;
    }
    return true;
}

bool MovieWriter::addFrame(const uint8_t* rgba, std::string& error) {
    State& s = *state;
    // The encoder may still refer to the previous frame's buffer; in that case the frame gets a
    // new one instead of overwriting it.
    if (av_frame_make_writable(s.frame) < 0) {
        error = "not enough memory for the frame";
        return false;
    }
    // Row 0 of the image is the bottom of the picture: read it from the last row up.
    const uint8_t* source[1] = {rgba + size_t(s.height - 1) * size_t(s.width) * 4};
    // For a 4 x 3 image the start offset is 2 * 4 * 4 = 32 and the stride -16, so rows are read at
    // 32, 16 and 0.
    const int stride[1] = {-4 * s.width};
    sws_scale(s.scale, source, stride, 0, s.height, s.frame->data, s.frame->linesize);
    s.frame->pts = s.nextPts++;
    return s.encode(s.frame, error);
}

bool MovieWriter::finish(std::string& error) {
    State& s = *state;
    // The null frame makes the encoder hand out the frames it still holds; they must be written
    // before the trailer.
    if (!s.encode(nullptr, error)) return false;
    const int result = av_write_trailer(s.format);
    if (result < 0) {
        error = "cannot write '" + s.target + "': " + avError(result);
        return false;
    }
    avio_closep(&s.format->pb);
    s.ioOpen = false;
    if (std::rename(s.temporary.c_str(), s.target.c_str()) != 0) {
        error = "cannot write '" + s.target + "'";
        return false;
    }
    // Set after the rename, so the destructor no longer removes anything.
    s.finished = true;
    return true;
}
