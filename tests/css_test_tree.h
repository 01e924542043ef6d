// Stand-ins for the document in style tests: name interning like a fresh
// document and a tree of nodes offering what selector matching reads.
#ifndef OMBREL_TESTS_CSS_TEST_TREE_H
#define OMBREL_TESTS_CSS_TEST_TREE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bkcss.h"

namespace csstest {

// The compiled values of "{ text }" without the terminator; empty when the
// block compiles to nothing.
inline std::vector<int32_t> compiledValues(const std::string& text) {
    std::string block = "{" + text + "}";
    const char* cursor = block.data();
    SharedRef<BkCssDeclaration> declaration = parseDeclaration(cursor, block.data() + block.size());
    if (declaration.isNull()) return {};
    std::vector<int32_t> values = declaration->values;
    EXPECT_EQ(values.back(), cssp_stop);
    values.pop_back();
    return values;
}

// A new style record with the declarations of "{ text }" applied.
inline BkCssStyle declaredStyle(const std::string& text) {
    BkCssStyle style;
    std::string block = "{" + text + "}";
    const char* cursor = block.data();
    SharedRef<BkCssDeclaration> declaration = parseDeclaration(cursor, block.data() + block.size());
    if (!declaration.isNull()) applyDeclaration(*declaration, style);
    return style;
}

// Name interning like a fresh document: a few predefined names, new element
// names from 128, new attribute names from 512.
class TestNames : public BkCssNameMap {
public:
    TestNames() {
        elements = {{"p", 11},     {"body", 10},   {"title", 15},   {"section", 16},
                    {"image", 13}, {"strong", 23}, {"epigraph", 34}};
        attributes = {{"id", 1}, {"class", 2}, {"name", 4}, {"href", 6}, {"type", 7}};
    }
    uint16_t getElementId(const lString16& name) override {
        return intern(elements, name, nextElement);
    }
    uint16_t getAttrId(const lString16& name) override {
        return intern(attributes, name, nextAttribute);
    }
    uint16_t element(const char* name) { return getElementId(lString16(name)); }
    // A full map has no id left for new names and answers 0, like a document.
    bool full = false;
    uint16_t attr(const char* name) { return getAttrId(lString16(name)); }

private:
    uint16_t intern(std::map<std::string, uint16_t>& map, const lString16& name, uint16_t& next) {
        std::string key(encodeUtf8(name).c_str());
        auto found = map.find(key);
        if (found != map.end()) return found->second;
        if (full) return 0;
        map[key] = next;
        return next++;
    }
    std::map<std::string, uint16_t> elements;
    std::map<std::string, uint16_t> attributes;
    uint16_t nextElement = 128;
    uint16_t nextAttribute = 512;
};

// A node with just what matching reads. Text nodes have id 0.
struct TestNode {
    uint16_t id = 0;
    TestNode* up = nullptr;
    std::vector<TestNode*> children;
    std::vector<std::pair<uint16_t, lString16>> attrs;

    uint16_t elementId() const { return id; }
    TestNode* parent() const { return up; }
    int childCount() const { return static_cast<int>(children.size()); }
    TestNode* childAt(int i) const { return children[i]; }
    int indexInParent() const {
        if (!up) return 0;
        for (size_t i = 0; i < up->children.size(); ++i)
            if (up->children[i] == this) return static_cast<int>(i);
        return 0;
    }
    bool hasAttribute(int, uint16_t attrId) const {
        for (auto& a : attrs)
            if (a.first == attrId) return true;
        return false;
    }
    lString16 attributeValue(int, uint16_t attrId) const {
        for (auto& a : attrs)
            if (a.first == attrId) return a.second;
        return lString16();
    }
};

// Owns the nodes of one test tree.
class TestTree {
public:
    TestTree() : root(make(0, nullptr)) {}
    ~TestTree() {
        for (TestNode* n : nodes)
            delete n;
    }
    TestNode* add(TestNode* parent, uint16_t id,
                  std::vector<std::pair<uint16_t, lString16>> attrs = {}) {
        TestNode* n = make(id, parent);
        n->attrs = std::move(attrs);
        return n;
    }

private:
    std::vector<TestNode*> nodes;  // before root: the constructor fills it

public:
    TestNode* const root;

private:
    TestNode* make(uint16_t id, TestNode* parent) {
        TestNode* n = new TestNode;
        n->id = id;
        n->up = parent;
        if (parent) parent->children.push_back(n);
        nodes.push_back(n);
        return n;
    }
};

// The whole file, empty when it cannot be read.
inline std::string readFile(const std::string& path) {
    std::string text;
    if (FILE* file = fopen(path.c_str(), "rb")) {
        char buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, n);
        fclose(file);
    }
    return text;
}

}  // namespace csstest

#endif
