// Tables: rows of cells side by side, columns sized by their content, a thin
// rule around and between the cells, page breaks between rows only.
//
// A header row (every cell of it a th) never ends a page: it is kept with
// the rows that follow it, so a table never leaves its header alone at the
// foot of a page.
//
// Geometry, in pixels from the table's content box: column i spans
// lefts[i] .. lefts[i] + widths[i], its left rule at lefts[i], then the
// padding, the cell's content box, the padding and the next column's rule;
// the last column is closed by one more rule. A row's box runs from its top
// (with the table's top rule in the first row) to its bottom rule, which is
// the row's last pixel row, so that a row closes itself when a page ends
// after it.
#include <algorithm>
#include <cstdint>

#include "bkrender_internal.h"

using namespace bkrender;

namespace {

const int kRuleWidth = 1;

// Space between a rule and the cell's text, from the table's font height.
struct CellPadding {
    int across;
    int down;
};

CellPadding paddingOf(const ldomElement* table) {
    int em = fontHeightOf(table);
    return CellPadding{std::max(1, em / 4), std::max(1, em / 8)};
}

struct TableRow {
    ldomElement* element;
    bool spanning;  // the row holds its content itself: one cell across the table
    bool header;    // every cell a th
    std::vector<ldomElement*> cells;
};

bool holdsCells(const ldomElement* row) {
    return row->getRenderingMethod() == ldomElement::RENDER_BLOCK;
}

void hideElement(ldomElement* element) {
    element->setRenderingMethod(ldomElement::RENDER_INVISIBLE);
    *element->getFormatRecord() = bkdomElementFormatRec();
}

// A cell's align attribute (left, right, center, justify) sets the
// alignment of its text; the cell gets a style of its own for it.
void applyAlignAttribute(ldomElement* cell) {
    if (cell->attributeCount() == 0) return;
    lString16 align = cell->attributeValue(LDOM_ANY_NS, cell->getDocument()->getAttrId(L"align"));
    if (align.empty()) return;
    static const struct {
        const wchar_t* name;
        int textAlign;
    } kAlignments[] = {{L"left", css_ta_left},
                       {L"right", css_ta_right},
                       {L"center", css_ta_center},
                       {L"justify", css_ta_justify}};
    align = align.toLower();
    for (const auto& alignment : kAlignments) {
        if (align != lString16(alignment.name)) continue;
        if (styleOf(cell)->textAlign == alignment.textAlign) return;
        BkCssStyle style = *styleOf(cell);
        style.textAlign = alignment.textAlign;
        cell->setStyle(SharedRef<BkCssStyle>(new BkCssStyle(style)), style.display);
        return;
    }
}

bool allHeaderCells(const std::vector<ldomElement*>& cells, uint16_t headerId) {
    if (cells.empty() || headerId == 0) return false;
    return std::all_of(cells.begin(), cells.end(), [headerId](const ldomElement* cell) {
        return cell->elementId() == headerId;
    });
}

// The rows in order; cells past kTableMaxColumns are hidden.
std::vector<TableRow> collectRows(ldomElement* table) {
    std::vector<TableRow> rows;
    const uint16_t headerId = table->getDocument()->findElementId(L"th");
    for (int i = 0; i < table->childCount(); ++i) {
        ldomElement* child = asElement(table->childAt(i));
        if (!child || !isShown(child)) continue;
        TableRow row{child, !holdsCells(child), false, {}};
        if (row.spanning) applyAlignAttribute(child);
        for (int k = 0; !row.spanning && k < child->childCount(); ++k) {
            ldomElement* cell = asElement(child->childAt(k));
            if (!cell || !isShown(cell)) continue;
            if (int(row.cells.size()) < kTableMaxColumns) {
                applyAlignAttribute(cell);
                row.cells.push_back(cell);
            } else
                hideElement(cell);
        }
        row.header = allHeaderCells(row.cells, headerId);
        rows.push_back(std::move(row));
    }
    return rows;
}

// ------------------------------------------------------------ column widths

// What a column's content asks for, in pixels: its widest word, and its
// longest paragraph set on one line.
struct ColumnNeed {
    int64_t widest = 0;
    int64_t total = 0;
};

void measureParagraphs(ldomElement* block, ColumnNeed& need) {
    FormattedText text;
    collectInlineContent(block, text, 0);
    int64_t line = 0;
    for (uint32_t i = 0; i < text.itemCount(); ++i) {
        const SourceItem& item = text.item(i);
        if (item.flags & FMT_ALIGN_MASK) line = 0;  // a new paragraph
        if (item.flags & FMT_IMAGE) {
            need.widest = std::max<int64_t>(need.widest, item.imageWidth);
            line += item.imageWidth;
        } else if (item.font) {
            line += item.font->getTextWidth(item.text, int(item.length));
            uint32_t wordStart = 0;
            for (uint32_t k = 0; k <= item.length; ++k) {
                if (k < item.length && item.text[k] != ' ') continue;
                if (k > wordStart) {
                    int word = item.font->getTextWidth(item.text + wordStart, int(k - wordStart));
                    need.widest = std::max<int64_t>(need.widest, word);
                }
                wordStart = k + 1;
            }
        }
        need.total = std::max(need.total, line);
    }
}

// A cell holding blocks asks for what its widest paragraph asks for.
ColumnNeed measureCell(ldomElement* cell) {
    ColumnNeed need;
    std::vector<ldomElement*> pending{cell};
    while (!pending.empty()) {
        ldomElement* element = pending.back();
        pending.pop_back();
        if (element->getRenderingMethod() == ldomElement::RENDER_FINAL) {
            measureParagraphs(element, need);
            continue;
        }
        for (int i = element->childCount() - 1; i >= 0; --i) {
            ldomElement* child = asElement(element->childAt(i));
            if (child && isShown(child)) pending.push_back(child);
        }
    }
    return need;
}

// Adds `extra` pixels to the widths in proportion to the weights (equally
// when every weight is 0); the pixels left over by rounding go to the first
// columns.
void share(std::vector<int>& widths, const std::vector<int64_t>& weights, int64_t extra) {
    int64_t weightSum = 0;
    for (int64_t weight : weights)
        weightSum += weight;
    size_t count = widths.size();
    int64_t given = 0;
    for (size_t i = 0; i < count; ++i) {
        int64_t part = weightSum > 0 ? extra * weights[i] / weightSum : extra / int64_t(count);
        widths[i] += int(part);
        given += part;
    }
    for (size_t i = 0; given < extra; i = (i + 1) % count, ++given)
        ++widths[i];
}

// Widths that fill `available`: every column gets at least its widest word
// when all of them fit, and the room beyond goes to the columns with more
// text; when the words do not fit either, the columns share the room by
// their widest words.
std::vector<int> columnWidths(const std::vector<ColumnNeed>& needs, int available) {
    size_t count = needs.size();
    std::vector<int> widths(count, 0);
    if (count == 0 || available <= 0) return widths;
    int64_t widestSum = 0;
    int64_t totalSum = 0;
    for (const ColumnNeed& need : needs) {
        widestSum += need.widest;
        totalSum += std::max(need.total, need.widest);
    }
    std::vector<int64_t> weights(count);
    if (totalSum <= available) {
        for (size_t i = 0; i < count; ++i) {
            widths[i] = int(std::max(needs[i].total, needs[i].widest));
            weights[i] = widths[i];
        }
        share(widths, weights, available - totalSum);
    } else if (widestSum <= available) {
        for (size_t i = 0; i < count; ++i) {
            widths[i] = int(needs[i].widest);
            weights[i] = std::max(needs[i].total - needs[i].widest, int64_t(0));
        }
        share(widths, weights, available - widestSum);
    } else {
        for (size_t i = 0; i < count; ++i)
            weights[i] = needs[i].widest;
        share(widths, weights, available);
    }
    return widths;
}

// ------------------------------------------------------------ rows and pages

// The rule between two lines of one row: a header row's lines are kept
// with what follows them, as a heading's are.
BkLineRecord rowLine(int start, int end, uint32_t flags, bool header) {
    BkLineRecord line{start, end, flags};
    line.keepWithNext = header;
    return line;
}

// Hands a row to the page splitter whole. A row taller than a page is cut
// like a paragraph: between the lines of its cells, wherever no line of
// another cell is crossed.
void feedRow(LineTarget& target, std::vector<BkLineRecord>& cellLines, int rowTop, int rowBottom,
             uint32_t before, uint32_t inside, uint32_t after, bool header) {
    if (rowBottom - rowTop <= target.pageHeight || cellLines.empty()) {
        target.add(rowLine(rowTop, rowBottom, lineBreakFlags(before, after), header));
        return;
    }
    std::sort(cellLines.begin(), cellLines.end(),
              [](const BkLineRecord& a, const BkLineRecord& b) { return a.start < b.start; });
    int pieceStart = rowTop;
    int coveredTo = cellLines.front().end;
    uint32_t pieceBefore = before;
    for (const BkLineRecord& line : cellLines) {
        if (line.start >= coveredTo && line.start > pieceStart) {
            target.add(
                rowLine(pieceStart, line.start, lineBreakFlags(pieceBefore, inside), header));
            pieceStart = line.start;
            pieceBefore = inside;
        }
        coveredTo = std::max(coveredTo, line.end);
    }
    target.add(rowLine(pieceStart, rowBottom, lineBreakFlags(pieceBefore, after), header));
}

void setRecord(ldomElement* element, int x, int width, int y, int height) {
    bkdomElementFormatRec* record = element->getFormatRecord();
    record->x = x;
    record->width = width;
    record->y = y;
    record->height = height;
}

// ------------------------------------------------------------ drawing

// A cell's frame from its left rule at x1 to its right rule at x2, rows y1
// up to y2 (exclusive), whose last row is its bottom rule.
void drawFrame(BkDrawBuf* buf, uint32_t color, int x1, int x2, int y1, int y2, bool topRule) {
    if (x2 < x1 || y2 <= y1) return;
    buf->fillRect(x1, y1, x1 + kRuleWidth, y2, color);
    buf->fillRect(x2, y1, x2 + kRuleWidth, y2, color);
    buf->fillRect(x1, y2 - kRuleWidth, x2 + kRuleWidth, y2, color);
    if (topRule) buf->fillRect(x1, y1, x2 + kRuleWidth, y1 + kRuleWidth, color);
}

}  // namespace

int bkrender::layoutTable(LineTarget& target, ldomElement* table, int width, int top, int depth) {
    std::vector<TableRow> rows = collectRows(table);
    size_t columns = 0;
    for (const TableRow& row : rows)
        columns = std::max(columns, row.cells.size());
    CellPadding pad = paddingOf(table);
    const int overhead = kRuleWidth + 2 * pad.across;  // a column's rule and padding

    std::vector<ColumnNeed> needs(columns);
    for (const TableRow& row : rows) {
        for (size_t i = 0; i < row.cells.size(); ++i) {
            ColumnNeed need = measureCell(row.cells[i]);
            needs[i].widest = std::max(needs[i].widest, need.widest + overhead);
            needs[i].total = std::max(needs[i].total, need.total + overhead);
        }
    }
    std::vector<int> widths = columnWidths(needs, width - kRuleWidth);
    std::vector<int> lefts(columns + 1, 0);
    for (size_t i = 0; i < columns; ++i)
        lefts[i + 1] = lefts[i] + widths[i];
    const int tableWidth = columns > 0 ? lefts[columns] + kRuleWidth : width;

    const BkCssStyle& style = *styleOf(table);
    const uint32_t before = pageBreakOf(style.pageBreakBefore);
    const uint32_t inside = pageBreakOf(style.pageBreakInside);
    const uint32_t after = pageBreakOf(style.pageBreakAfter);
    std::vector<BkLineRecord> cellLines;
    LineTarget cellTarget{nullptr, &cellLines, target.pageHeight};
    int y = 0;
    bool first = true;
    for (size_t j = 0; j < rows.size(); ++j) {
        const TableRow& row = rows[j];
        if (!row.spanning && row.cells.empty()) {  // an empty row takes no room
            setRecord(row.element, 0, tableWidth, y, 0);
            continue;
        }
        const int contentY = (first ? kRuleWidth : 0) + pad.down;
        const int rowTop = top + y;
        cellLines.clear();
        int tallest = 0;
        if (row.spanning) {
            tallest = layoutBlock(cellTarget, row.element, kRuleWidth + pad.across, y + contentY,
                                  std::max(tableWidth - 2 * kRuleWidth - 2 * pad.across, 0), top,
                                  depth + 1);
        } else {
            for (size_t i = 0; i < row.cells.size(); ++i) {
                // The last cell of a short row reaches the table's right rule.
                bool last = i + 1 == row.cells.size();
                int right = last ? tableWidth - kRuleWidth : lefts[i + 1];
                int cellWidth = std::max(right - lefts[i] - overhead, 0);
                tallest = std::max(tallest, layoutBlock(cellTarget, row.cells[i],
                                                        lefts[i] + kRuleWidth + pad.across,
                                                        contentY, cellWidth, rowTop, depth + 2));
            }
        }
        const int rowHeight = contentY + tallest + pad.down + kRuleWidth;
        if (!row.spanning) setRecord(row.element, 0, tableWidth, y, rowHeight);
        bool lastRow = j + 1 == rows.size();
        feedRow(target, cellLines, rowTop, rowTop + rowHeight, first ? before : inside, inside,
                lastRow ? after : inside, row.header);
        y += rowHeight;
        first = false;
    }
    return y;
}

void bkrender::drawTableRules(BkDrawBuf* buf, ldomElement* table, int left, int top,
                              int windowTop) {
    CellPadding pad = paddingOf(table);
    const int tableWidth = table->getFormatRecord()->width;
    const uint32_t color = buf->getTextColor();
    bool first = true;
    for (int j = 0; j < table->childCount(); ++j) {
        ldomElement* row = asElement(table->childAt(j));
        if (!row || !isShown(row)) continue;
        const bkdomElementFormatRec* rowRecord = row->getFormatRecord();
        const int firstRule = first ? kRuleWidth : 0;
        if (!holdsCells(row)) {
            int frameTop = rowRecord->y - pad.down - firstRule;
            int frameBottom = rowRecord->y + rowRecord->height + pad.down + kRuleWidth;
            // A row that begins the window draws its top rule: the rule above
            // it closes the row before, which may lie on the page before.
            bool topRule = first || top + frameTop == windowTop;
            drawFrame(buf, color, left, left + tableWidth - kRuleWidth, top + frameTop,
                      top + frameBottom, topRule);
            first = false;
            continue;
        }
        if (rowRecord->height == 0) continue;
        int frameTop = top + rowRecord->y;
        int frameBottom = frameTop + rowRecord->height;
        bool topRule = first || frameTop == windowTop;
        for (int k = 0; k < row->childCount(); ++k) {
            ldomElement* cell = asElement(row->childAt(k));
            if (!cell || !isShown(cell)) continue;
            const bkdomElementFormatRec* cellRecord = cell->getFormatRecord();
            int x1 = left + cellRecord->x - pad.across - kRuleWidth;
            int x2 = left + cellRecord->x + cellRecord->width + pad.across;
            drawFrame(buf, color, x1, x2, frameTop, frameBottom, topRule);
        }
        first = false;
    }
}
