// mouldpics: writes a few camera pictures of one synthetic mould face for the simulated network
// cameras: good shots (the mould a little shifted, brightness drift, camera noise) and shots with
// a stuck part. Reproducible by seed.
//   mouldpics DIR [width height seed]   ->  DIR/good-1.png ... good-3.png, stuck-1.png, stuck-2.png,
//                                           and template.bmp (good-1 in the station's 8-bit grey)
#include "tools/scenes/mouldscene.h"

#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 5) {
        std::fprintf(stderr, "usage: mouldpics DIR [width height seed]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int w = argc == 5 ? std::atoi(argv[2]) : 640;
    const int h = argc == 5 ? std::atoi(argv[3]) : 480;
    const unsigned seed = argc == 5 ? unsigned(std::strtoul(argv[4], nullptr, 10)) : 7u;
    if (w < 64 || h < 48 || w > 4096 || h > 4096) {
        std::fprintf(stderr, "mouldpics: size %dx%d out of 64x48..4096x4096\n", w, h);
        return 2;
    }
    const cv::Size size(w, h);
    const cv::Point2f centre(w / 2.f, h / 2.f);
    const cv::Mat face = mouldscene::face(size, mouldscene::kCoarse, seed);
    cv::RNG rng(seed);
    auto write = [&](const std::string& name, const cv::Mat& grey) {
        cv::Mat bgr;
        cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
        const std::string path = dir + "/" + name;
        if (!cv::imwrite(path, bgr)) {
            std::fprintf(stderr, "mouldpics: cannot write %s\n", path.c_str());
            return false;
        }
        return true;
    };
    // Good shots: the mould as it sits again each cycle, within what the detection accepts.
    for (int i = 1; i <= 3; ++i) {
        const mouldscene::Shot shot = mouldscene::randomShot(rng, 0.5, 0, 0, 6);
        const cv::Mat grey = mouldscene::shoot(face, centre, shot, seed + unsigned(i));
        if (!write("good-" + std::to_string(i) + ".png", grey)) return 1;
        if (i == 1 && !cv::imwrite(dir + "/template.bmp", grey)) {
            std::fprintf(stderr, "mouldpics: cannot write %s/template.bmp\n", dir.c_str());
            return 1;
        }
    }
    // Stuck parts: a bright and a dark piece, a tenth of the picture wide, off the centre.
    const int side = std::max(12, w / 10);
    const struct { cv::Point at; int contrast; } parts[] = {{{w / 4, h / 4}, 60}, {{3 * w / 4, 2 * h / 3}, -55}};
    for (int i = 0; i < 2; ++i) {
        cv::Mat withPart = face.clone();
        mouldscene::stuckPart(withPart, parts[i].at, side, parts[i].contrast, rng);
        const mouldscene::Shot shot = mouldscene::randomShot(rng, 0.5, 0, 0, 6);
        if (!write("stuck-" + std::to_string(i + 1) + ".png", mouldscene::shoot(withPart, centre, shot, seed + 10u + unsigned(i))))
            return 1;
    }
    return 0;
}
