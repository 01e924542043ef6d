/*
 * Supplies defaults for the text settings and translates them into style rules and page margins.
 * fillTextDefaults writes what is missing, while textStyleRules and pageMarginsFor fall back to
 * the same defaults, so they also work on settings that were never filled. Numbers are clamped as
 * they are read and the stored value stays as it was. Hyphenation, ligatures and the book's fonts
 * produce no rule here, but textSettingsDiffer does compare them.
 */
#include "om3textstyle.h"

#include <cstdio>

namespace om3key {
// These strings are the stored keys: changing one leaves values saved under the old key unread.
const char* const textBodyFace = "text.face.body";
const char* const textHeadingFace = "text.face.heading";
const char* const textInterline = "text.interline";
const char* const textMargin = "text.margin";
const char* const textJustify = "text.justify";
const char* const textIndent = "text.indent";
const char* const textHyphenation = "text.hyphenation";
const char* const textLigatures = "font.ligatures";
const char* const textBookFonts = "font.publisher";
}  // namespace om3key

namespace {

// The header's own height above the text margin: 42 - 18 in the first page.
const int kHeaderRoom = 24;

int clamped(int value, int low, int high) {
    return value < low ? low : value > high ? high : value;
}

// A CSS string of the face name; "" when it is empty or cannot be quoted.
lString8 quotedFace(const lString16& name) {
    if (name.empty()) return lString8();
    // A quotation mark would end the CSS string early and let the rest of the name be read as
    // style text. The whole name is dropped rather than cleaned, so the caller writes no
    // font-family at all.
    for (int i = 0; i < name.length(); ++i)
        if (name[i] == '"' || name[i] == '\\' || name[i] < ' ') return lString8();
    lString8 quoted("\"");
    quoted += encodeUtf8(name);
    quoted += "\"";
    return quoted;
}

// Each declaration must bring its own "; ", since the brace follows directly: "text-align: left; "
// for body gives "body { text-align: left; }".
lString8 rule(const char* selector, const lString8& declarations) {
    lString8 text(selector);
    text += " { ";
    text += declarations;
    text += "}\n";
    return text;
}

}  // namespace

// The test is for presence, not value, so a stored false or empty face name is kept.
void fillTextDefaults(OMPropAccessor& settings) {
    if (!settings.contains(om3key::textBodyFace)) settings.setString(om3key::textBodyFace, "");
    if (!settings.contains(om3key::textHeadingFace))
        settings.setString(om3key::textHeadingFace, "");
    if (!settings.contains(om3key::textInterline))
        settings.setInt(om3key::textInterline, kDefaultTextInterline);
    if (!settings.contains(om3key::textMargin))
        settings.setInt(om3key::textMargin, kDefaultTextMargin);
    if (!settings.contains(om3key::textJustify)) settings.setBool(om3key::textJustify, true);
    if (!settings.contains(om3key::textIndent)) settings.setBool(om3key::textIndent, true);
    if (!settings.contains(om3key::textHyphenation))
        settings.setBool(om3key::textHyphenation, true);
    if (!settings.contains(om3key::textLigatures)) settings.setBool(om3key::textLigatures, true);
    if (!settings.contains(om3key::textBookFonts)) settings.setBool(om3key::textBookFonts, true);
}

lString8 textStyleRules(const OMPropAccessor& settings) {
    lString8 body;
    lString8 face = quotedFace(settings.getStringOr(om3key::textBodyFace, ""));
    if (!face.empty()) body += lString8("font-family: ") + face + "; ";
    int interline = clamped(settings.getIntOr(om3key::textInterline, kDefaultTextInterline),
                            kMinTextInterline, kMaxTextInterline);
    // The comparison uses the clamped value: a stored 300 becomes 250 and gives "line-height:
    // 250%; ". That is the longest text possible, 19 characters, and fits the buffer.
    if (interline != kDefaultTextInterline) {
        char text[40];
        snprintf(text, sizeof text, "line-height: %d%%; ", interline);
        body += text;
    }
    if (!settings.getBoolOr(om3key::textJustify, true)) body += "text-align: left; ";
    if (!settings.getBoolOr(om3key::textIndent, true)) body += "text-indent: 0px; ";
    lString8 rules;
    // With nothing to change, no empty body rule is written.
    if (!body.empty()) rules += rule("body", body);
    lString8 heading = quotedFace(settings.getStringOr(om3key::textHeadingFace, ""));
    if (!heading.empty())
        rules += rule("title, subtitle", lString8("font-family: ") + heading + "; ");
    return rules;
}

bkRect pageMarginsFor(const OMPropAccessor& settings) {
    int margin = clamped(settings.getIntOr(om3key::textMargin, kDefaultTextMargin), kMinTextMargin,
                         kMaxTextMargin);
    // The header's room is added after clamping, so the default 18 gives a top margin of 42, and a
    // margin of 0 still leaves 24 above the text.
    return bkRect(margin, margin + kHeaderRoom, margin, margin);
}

bool textSettingsDiffer(const OMPropAccessor& a, const OMPropAccessor& b) {
    // A new text key has to be added here too, or a change to it alone goes unnoticed.
    static const char* const kKeys[] = {
        om3key::textBodyFace,    om3key::textHeadingFace, om3key::textInterline,
        om3key::textMargin,      om3key::textJustify,     om3key::textIndent,
        om3key::textHyphenation, om3key::textLigatures,   om3key::textBookFonts};
    // No defaults are applied: a missing key reads as "", the same as a stored empty face name.
    for (const char* key : kKeys)
        if (a.getStringOr(key, "") != b.getStringOr(key, "")) return true;
    return false;
}
