#include "tools/play/pattern_view.h"

#include <algorithm>
#include <cstdio>

#include "tools/play/song_title.h"
#include "tools/support/tracker_notation.h"

namespace {

constexpr int headerLines = 3;  // the names, the position, the levels
constexpr int rowLabelWidth = 3;  // rows 0..255
constexpr int columnWidth = 1 + cellTextWidth;  // a bar, then the cell
constexpr int channelLabelWidth = 2;  // channels 1..32
constexpr int levelBarWidth = cellTextWidth - channelLabelWidth - 1;
constexpr int maxLevel = 127;  // a ChannelRecord's level at full volume
constexpr char columnBar = '|';
constexpr char levelMark = '#';
constexpr int32_t msPerMinute = 60000;
constexpr int32_t msPerSecond = 1000;
constexpr int32_t msPerCentisecond = 10;

// The room left for text on a line: all but the last column.
int usableWidth(ScreenSize size) { return size.columns - 1; }

// " +5": the channels that did not fit, or nothing when all did.
std::string hiddenCount(int hidden) { return hidden > 0 ? " +" + std::to_string(hidden) : std::string(); }

// As many channels as fit beside the row labels, with the count of the rest.
int channelsShown(int channelCount, int width) {
    int shown = channelCount;
    while (shown > 0 &&
           rowLabelWidth + shown * columnWidth + static_cast<int>(hiddenCount(channelCount - shown).size()) > width)
        --shown;
    return shown;
}

// The text as the view shows it: a character of another script, which may
// take two columns or none, becomes '?', so that one byte is one column.
void appendAscii(std::string* line, const std::string& text) {
    for (char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 0x80) {
            *line += c;
        } else if ((byte & 0xC0) != 0x80) {  // the first byte of a UTF-8 sequence
            *line += '?';
        }
    }
}

void fitToWidth(ViewLine* line, int width) {
    if (static_cast<int>(line->text.size()) > width) line->text.resize(static_cast<size_t>(width));
    if (line->highlighted) line->text.resize(static_cast<size_t>(width), ' ');
}

void composeNames(const Song& song, ListPlace place, ViewLine* line) {
    char number[32];
    std::snprintf(number, sizeof number, "[%d/%d] \"", place.number, place.count);
    line->text = number;
    appendAscii(&line->text, songHeaderName(song.name));
    line->text += '"';
    const std::string tracker = songHeaderName(song.trackerName);
    if (!tracker.empty()) {
        line->text += " (";
        appendAscii(&line->text, tracker);
        line->text += ')';
    }
}

// The pattern the order plays, or null past the order list.
const Pattern* patternAt(const Song& song, int order) {
    if (order < 0 || order >= song.songLength) return nullptr;
    const int index = song.orderTable[order];
    return index < song.patternCount ? &song.patterns[index] : nullptr;
}

void composePosition(const Song& song, const ViewMoment& moment, ViewLine* line) {
    const Pattern* pattern = patternAt(song, moment.order);
    const auto ms = static_cast<uint32_t>(moment.timeMs);  // as the status line takes it
    char text[128];
    std::snprintf(text, sizeof text, "ord %d/%d pat %d row %d/%d %u:%02u.%02u%s", moment.order, song.songLength,
                  pattern ? song.orderTable[moment.order] : 0, moment.row, pattern ? pattern->rows : 0,
                  ms / msPerMinute, ms % msPerMinute / msPerSecond, ms % msPerSecond / msPerCentisecond,
                  moment.paused ? "  paused" : "");
    line->text = text;
}

void composeLevels(const ViewMoment& moment, int shown, int hidden, ViewLine* line) {
    line->text.assign(rowLabelWidth, ' ');
    for (int channel = 0; channel < shown; ++channel) {
        char label[16];
        std::snprintf(label, sizeof label, "%c%*d ", columnBar, channelLabelWidth, channel + 1);
        line->text += label;
        const int marks = (moment.levels[channel] * levelBarWidth + maxLevel / 2) / maxLevel;
        line->text.append(static_cast<size_t>(std::min(marks, levelBarWidth)), levelMark);
        line->text.append(static_cast<size_t>(levelBarWidth - std::min(marks, levelBarWidth)), ' ');
    }
    line->text += hiddenCount(hidden);
}

void composeRow(const Song& song, const Pattern& pattern, int row, int shown, ViewLine* line) {
    char label[16];
    std::snprintf(label, sizeof label, "%*d", rowLabelWidth, row);
    line->text = label;
    const Cell* cells = pattern.cells + static_cast<size_t>(row) * static_cast<size_t>(song.channelCount);
    char cellText[cellTextWidth];
    for (int channel = 0; channel < shown; ++channel) {
        line->text += columnBar;
        cellTextWrite(cells[channel], cellText);
        line->text.append(cellText, cellTextWidth);
    }
}

}  // namespace

bool patternViewFits(ScreenSize size) { return size.columns >= viewMinColumns && size.lines >= viewMinLines; }

void patternViewCompose(const Song& module, ListPlace place, const ViewMoment& moment, ScreenSize size,
                        std::vector<ViewLine>* lines) {
    lines->resize(static_cast<size_t>(std::max(size.lines, 0)));
    if (size.lines < headerLines) return;
    const int width = usableWidth(size);
    const int shown = channelsShown(module.channelCount, width);
    for (ViewLine& line : *lines) line.highlighted = false;
    composeNames(module, place, &(*lines)[0]);
    composePosition(module, moment, &(*lines)[1]);
    composeLevels(moment, shown, module.channelCount - shown, &(*lines)[2]);

    const Pattern* pattern = patternAt(module, moment.order);
    const int rowLines = size.lines - headerLines;
    const int middle = rowLines / 2;
    for (int i = 0; i < rowLines; ++i) {
        ViewLine& line = (*lines)[static_cast<size_t>(headerLines + i)];
        const int row = moment.row + i - middle;
        line.highlighted = i == middle;
        if (pattern && row >= 0 && row < pattern->rows) {
            composeRow(module, *pattern, row, shown, &line);
        } else {
            line.text.clear();
        }
    }
    for (ViewLine& line : *lines) fitToWidth(&line, width);
}
