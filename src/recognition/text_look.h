#pragma once

#include <QImage>
#include <optional>

// A quick look at the text in a screen image before it is read: how large
// its glyphs are and whether it is lighter than its ground. The OCR front
// end sizes and turns the image for the engine from it.
namespace sorvane::recognition {

struct TextLook {
    // The typical extent of one glyph in pixels (about the text's pixel
    // size); no value where nothing looks like text.
    std::optional<double> glyph_px;
    // The text is lighter than the ground around it.
    bool light_text = false;
    // The grey level of the image's border, for padding it.
    int border_grey = 255;
    // The ground behind the text is not of one grey: a gradient or a
    // picture lies behind it.
    bool uneven_ground = false;
    // The whole image is text on one even ground, border included, like a
    // page or a plain window (not a panel over a scene).
    bool plain_page = false;
    // The grey of the ink, and of the ground where it lies nearest the ink's
    // grey right beside the strokes (the worst ground a threshold must keep
    // out); both are the image's border grey where no text was seen.
    int ink_grey = 0;
    int ground_grey = 255;
    // How many separate runs of columns hold text: one for a lone column of
    // vertical type, one per column for several.
    int column_runs = 0;
};

// `grey` is an 8-bit grey image. Text shows as rows and columns dense with
// sharp steps in brightness; the runs of such rows (horizontal lines) and
// columns (vertical lines, or the glyphs of aligned horizontal lines) are
// about a glyph long, so the smaller of their medians is taken.
TextLook look_at_text(const QImage& grey);

}  // namespace sorvane::recognition
