#pragma once
// The hand-over of result images from the camera views (GUI thread) to the image writer thread:
// per camera, pass and slot (0 NG, 1 OK) one image of the camera's resolution and a pending flag,
// and per camera and pass the first NG ROI of the last NG image. Everything is behind the one
// mutex of the queue, which is held only for the copies in and out.
//
// An entry is kept packed, without loss: a result image is a grey camera picture with a few
// coloured marks painted on it, so its grey pixels take one byte each and only the coloured runs
// keep their colour. With 8 cameras every entry full at once is the station's memory peak; at
// 32 bits a pixel the queue alone was a third of it. A picture that is mostly colour (a colour
// camera) is kept at three bytes a pixel instead.
//
// When the result logic marks an entry pending it also records the image limits in force at that
// moment, so the writer keeps, names and prunes exactly by the settings the result logic used,
// without reading the settings record that the GUI thread owns.
#include "view/zerobuffer.h"

#include <QImage>
#include <QMutex>

#include <vector>

struct ImageLimits {
    int ngImages = 0;  // NG images kept per camera and pass; below 1: none written
    int okImages = 0;  // OK images likewise
};

class FailImageQueue {
public:
    static constexpr int kCameras = 8;
    static constexpr int kPasses = 8;

    // Entries of `passes` passes (nothing reads beyond the pass count) for a camera of
    // width x height. Before the writer thread starts (the sizes are read without the lock
    // afterwards). The buffers stay unmapped until written.
    bool allocateCamera(int camera, int width, int height, int passes);
    int passes(int camera) const;
    QSize imageSize(int camera) const;

    // GUI thread ------------------------------------------------------------------------------
    // Copies a painted image (the camera's size, RGB32) into an entry; the pending flag is kept.
    bool putImage(int camera, int pass, int slot, const QImage& image);
    // Copies an entry into `image` (made RGB32 of the camera's size when it is not).
    bool copyImage(int camera, int pass, int slot, QImage& image);
    // The first NG ROI (1-based) of the image being composed; a recorded one is kept.
    void noteNgRoi(int camera, int pass, int roi);
    int ngRoi(int camera, int pass);
    // The result logic hands the entry to the writer, with the limits in force now.
    void markPending(int camera, int pass, int slot, const ImageLimits& limits);
    bool pending(int camera, int pass, int slot);

    // Writer thread ---------------------------------------------------------------------------
    struct Snapshot {
        bool ngPending = false;
        bool okPending = false;
        int ngRoi = 0;
    };
    Snapshot snapshot(int camera, int pass);
    // When the entry is pending: copies it into `image`, clears the flag, gives the limits
    // recorded with it and returns true.
    bool take(int camera, int pass, int slot, QImage& image, ImageLimits& limits);
    void clearNgRoi(int camera, int pass);

    QMutex mutex;

private:
    struct Run {
        quint32 start;  // pixel index
        quint32 count;
        quint32 first;  // index of its first colour in `colours`
    };
    struct Entry {
        // Grey form: one byte a pixel plus the coloured runs. Colour form: three bytes a pixel.
        ZeroBuffer pixels;
        bool colour = false;
        std::vector<Run> runs;
        std::vector<quint32> colours;
        bool pending = false;
        ImageLimits limits;
    };
    static void pack(const QImage& image, Entry& e);
    static void unpack(const Entry& e, QImage& image);
    struct Camera {
        int width = 0;
        int height = 0;
        int passes = 0;
        Entry entry[kPasses][2];
        int ngRoi[kPasses] = {};
    };
    Entry* entry(int camera, int pass, int slot);  // null outside what was allocated
    Camera cameras_[kCameras];
};
