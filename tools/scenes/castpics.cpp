// castpics DIR [SEED]: writes sample pictures of the second mould family (castscene.h) into DIR,
// one of every case for every finish, so that a person can look at what a benchmark is fed.
// Pictures with a part also get a "-zoom" crop around it, four times enlarged.
#include "tools/scenes/castscene.h"

#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// An empty picture is refused before imwrite, which raises an exception on one. A failure is
// reported and returned, so main can go on with the remaining pictures.
bool save(const std::string& dir, const std::string& name, const cv::Mat& pic) {
    if (pic.empty() || !cv::imwrite(dir + "/" + name + ".png", pic)) {
        std::fprintf(stderr, "castpics: could not write %s/%s.png\n", dir.c_str(), name.c_str());
        return false;
    }
    return true;
}

// The crop is 80x80 px around the part, clipped to the picture, so near a border it is smaller and
// the part sits off centre: at.x = 10 gives columns 0 to 49, enlarged to 200 px.
bool saveZoom(const std::string& dir, const std::string& name, const cv::Mat& pic, cv::Point at) {
    const int half = 40;
    cv::Rect box(at.x - half, at.y - half, 2 * half, 2 * half);
    box &= cv::Rect(0, 0, pic.cols, pic.rows);
    // A spot wholly outside the picture leaves nothing to crop and does not count as a failure.
    if (box.area() <= 0) return true;
    cv::Mat big;
    // Nearest neighbour turns every pixel into a plain 4x4 block, so noise and rims show as they
    // are, without smoothing.
    cv::resize(pic(box), big, cv::Size(), 4, 4, cv::INTER_NEAREST);
    return save(dir, name + "-zoom", big);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: castpics DIR [SEED]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const unsigned seed = argc == 3 ? unsigned(std::strtoul(argv[2], nullptr, 10)) : 7u;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "castpics: cannot make %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }

    using namespace castscene;
    const struct { Finish finish; const char* name; } finishes[] = {
        {Finish::Matte, "matte"}, {Finish::Grained, "grained"}, {Finish::Polished, "polished"}};
    const struct { PartKind kind; const char* name; } kinds[] = {
        {PartKind::Hard, "hard"}, {PartKind::Soft, "soft"}, {PartKind::SameGrey, "samegrey"}};
    bool ok = true;
    // Counts on across the finishes, so each picture gets its own noise and glint jitter. A
    // picture inserted in the middle changes the noise of those after it.
    unsigned shot = 1;
    for (const auto& f : finishes) {
        // layout() uses the finish only for materials, so one seed gives the same geometry and
        // spots for all three finishes.
        const Mould m = makeMould(cv::Size(1024, 768), f.finish, seed);
        if (m.empty()) {
            std::fprintf(stderr, "castpics: no mould drawn\n");
            return 1;
        }
        const std::string base = f.name;
        ok &= save(dir, base + "-rest", photograph(m, Take{}, {}, shot++));
        // Reseeded for each finish, so the three good takes share one pose and lamp drift.
        cv::RNG rng(seed);
        ok &= save(dir, base + "-good", photograph(m, goodTake(rng, 2.0, 0.3, 5.0), {}, shot++));

        // Parts on flat steel and in channels; SameGrey only on flat steel, where its rim is all there is to see.
        const size_t nFlat = m.flatSpots, nChannel = m.spots.size() - m.flatSpots;
        // Flat spots come first in m.spots, channel spots from nFlat on; the index wraps within
        // its group.
        auto spotFor = [&](size_t i, bool flat) {
            if (flat && nFlat > 0) return m.spots[i % nFlat];
            if (!flat && nChannel > 0) return m.spots[nFlat + i % nChannel];
            return m.spots.empty() ? cv::Point(512, 384) : m.spots[i % m.spots.size()];
        };
        size_t case_ = 0;
        for (const auto& k : kinds)
            for (int contrast : {30, -30}) {
                // Reads case_ before the next line advances it: Hard and Soft take a channel for
                // plus (cases 0, 2) and flat steel for minus (1, 3).
                bool flat = k.kind == PartKind::SameGrey || case_ % 2 == 1;
                cv::Point at = spotFor(case_++, flat);
                Part p{k.kind, at, 15, contrast};
                cv::Mat pic = photograph(m, Take{}, {p}, shot++);
                std::string name = base + "-" + k.name + (contrast > 0 ? "-plus" : "-minus");
                ok &= save(dir, name, pic);
                ok &= saveZoom(dir, name, pic, at);
            }

        for (double len : {3.0, 6.0}) {
            Take t;
            t.shakeLength = len;
            t.shakeAngleDeg = 30;
            ok &= save(dir, base + "-shake" + std::to_string(int(len)), photograph(m, t, {}, shot++));
        }
        Take t;
        t.defocus = 3;
        ok &= save(dir, base + "-defocus3", photograph(m, t, {}, shot++));
        // Resetting the take keeps each picture to a single effect.
        t = Take{};
        t.exposure = 0.7;
        ok &= save(dir, base + "-dark30", photograph(m, t, {}, shot++));
        t = Take{};
        t.glintMove = 2;
        t.glintFlicker = 0.2;
        ok &= save(dir, base + "-glints2", photograph(m, t, {}, shot++));
        t = Take{};
        t.lampOffset = 12;
        t.lampTilt = 0.08;
        ok &= save(dir, base + "-lampdrift", photograph(m, t, {}, shot++));
    }
    return ok ? 0 : 1;
}
