#pragma once

#include <QString>
#include <vector>

#include "stores/batch_archive.h"

class QPainter;
class QRect;

// The text forms of archived pages, shared by the page viewer, the Batch
// Translate window and export: the hover caption, the plain transcript of a
// job and the HTML of one page. Lines are numbered in reading order, as the
// badges on the page images are.
namespace sorvane::manga {

// A dark rounded box with `text` wrapped in white, in the painter's current
// font: just below anchor_rect, moved left to stay on the canvas and above
// the anchor when there is no room below (it may then start above the top).
// Leaves the painter with a white pen and the box's brush.
void draw_caption(QPainter& painter, const QRect& anchor_rect, const QString& text, int canvas_width,
                  int canvas_height);

// The title, then per page its header and numbered lines, each followed by
// its translation indented by three spaces; ends with one line feed.
QString render_transcript_text(const QString& job_name, const std::vector<stores::batch_archive::BatchPage>& pages);

// One page's numbered lines as HTML paragraphs (a fragment), in the theme's
// muted colour as it is now.
QString transcript_html(const std::vector<stores::batch_archive::BatchLine>& lines);

}  // namespace sorvane::manga
