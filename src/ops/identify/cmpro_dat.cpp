// The text DAT reader: a tokenizer (words, quoted values, and parentheses that stand alone),
// then each top-level block read into a small tree and handed on.
#include "ops/identify/cmpro_dat.h"

#include <vector>

namespace morvane::ops::identify {
namespace {

struct Token {
    enum class Kind : std::uint8_t { Word, Open, Close, End };
    Kind kind = Kind::End;
    std::string text;
    std::uint64_t line = 0;
};

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

class Tokenizer {
  public:
    Tokenizer(std::string_view text, DatSink& sink) : text_(text), sink_(sink) {
        constexpr std::string_view kBom = "\xEF\xBB\xBF";
        if (text_.starts_with(kBom)) {
            at_ = kBom.size();
        }
    }

    Token next() {
        skipBlanks();
        Token token;
        token.line = line_;
        if (at_ >= text_.size()) {
            return token;
        }
        if (text_[at_] == '"') {
            token.kind = Token::Kind::Word;
            token.text = quoted();
            return token;
        }
        const std::size_t begin = at_;
        while (at_ < text_.size() && !isBlank(text_[at_])) {
            ++at_;
        }
        token.text = std::string(text_.substr(begin, at_ - begin));
        // A parenthesis is a token only standing alone: "Farmyfarm(v1.0)" is one word.
        token.kind = token.text == "("   ? Token::Kind::Open
                     : token.text == ")" ? Token::Kind::Close
                                         : Token::Kind::Word;
        return token;
    }

    std::uint64_t line() const { return line_; }

  private:
    void skipBlanks() {
        while (at_ < text_.size() && isBlank(text_[at_])) {
            if (text_[at_] == '\n') {
                ++line_;
            }
            ++at_;
        }
    }

    // A quoted value, \" standing for a quote; one left open ends at its line's end.
    std::string quoted() {
        std::string value;
        ++at_;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '"') {
                ++at_;
                return value;
            }
            if (c == '\n') {
                sink_.warning(line_, "a quoted value is not closed on its line");
                return value;
            }
            if (c == '\\' && at_ + 1 < text_.size() && text_[at_ + 1] == '"') {
                ++at_;
            }
            value += text_[at_];
            ++at_;
        }
        sink_.warning(line_, "a quoted value is not closed before the end");
        return value;
    }

    std::string_view text_;
    DatSink& sink_;
    std::size_t at_ = 0;
    std::uint64_t line_ = 1;
};

struct Item {
    std::string key;
    std::string value;
    std::vector<Item> children;
    bool block = false;
    std::uint64_t line = 0;
};

class Reader {
  public:
    Reader(std::string_view text, DatSink& sink, const std::string& source)
        : tokens_(text, sink), sink_(sink), source_(source) {}

    void run() {
        for (Token name = tokens_.next(); name.kind != Token::Kind::End; name = tokens_.next()) {
            if (name.kind != Token::Kind::Word) {
                throw DatError(source_, name.line, "a block name was expected here");
            }
            const Token open = tokens_.next();
            if (open.kind != Token::Kind::Open) {
                throw DatError(source_, name.line,
                               "\"" + name.text +
                                   "\" is not followed by \"(\": not a clrmamepro DAT");
            }
            const std::vector<Item> items = readItems(name.line);
            handleBlock(name.text, items, name.line);
        }
        giveHeader();
    }

  private:
    std::vector<Item> readItems(std::uint64_t openLine) {
        std::vector<Item> items;
        for (;;) {
            Token key = tokens_.next();
            if (key.kind == Token::Kind::Close) {
                return items;
            }
            if (key.kind == Token::Kind::End) {
                throw DatError(source_, openLine, "the block opened here is not closed");
            }
            if (key.kind == Token::Kind::Open) {
                sink_.warning(key.line, "a \"(\" without a name before it: its block is skipped");
                readItems(key.line);
                continue;
            }
            Item item;
            item.key = std::move(key.text);
            item.line = key.line;
            Token value = tokens_.next();
            if (value.kind == Token::Kind::Open) {
                item.block = true;
                item.children = readItems(value.line);
            } else if (value.kind == Token::Kind::Word) {
                item.value = std::move(value.text);
            } else if (value.kind == Token::Kind::Close) {
                sink_.warning(item.line, "\"" + item.key + "\" has no value");
                return items;
            } else {
                throw DatError(source_, openLine, "the block opened here is not closed");
            }
            items.push_back(std::move(item));
        }
    }

    static const Item* find(const std::vector<Item>& items, std::string_view key) {
        for (const Item& item : items) {
            if (item.key == key && !item.block) {
                return &item;
            }
        }
        return nullptr;
    }

    static std::string valueOf(const std::vector<Item>& items, std::string_view key) {
        const Item* item = find(items, key);
        return item == nullptr ? std::string() : item->value;
    }

    void giveHeader() {
        if (!headerGiven_) {
            headerGiven_ = true;
            header_.format = DatFormat::ClrMamePro;
            sink_.header(header_);
        }
    }

    void handleBlock(const std::string& name, const std::vector<Item>& items, std::uint64_t line) {
        if (name == "clrmamepro") {
            header_.name = valueOf(items, "name");
            header_.version = valueOf(items, "version");
            header_.skipper = valueOf(items, "header");
            giveHeader();
            return;
        }
        if (name != "game" && name != "resource" && name != "machine" && name != "set") {
            return; // "emulator" and other blocks name nothing to match
        }
        giveHeader();
        SetRecord set;
        set.name = valueOf(items, "name");
        set.description = valueOf(items, "description");
        set.cloneOf = valueOf(items, "cloneof");
        if (set.name.empty()) {
            sink_.warning(line, "a " + name + " block without a name is skipped");
            return;
        }
        sink_.set(set);
        for (const Item& item : items) {
            if (item.key != "rom") {
                continue;
            }
            if (!item.block) {
                sink_.warning(item.line, "a rom without its ( ... ) is skipped");
                continue;
            }
            handleRom(item);
        }
    }

    void handleRom(const Item& item) {
        RomRecord rom;
        rom.name = valueOf(item.children, "name");
        const std::string size = valueOf(item.children, "size");
        if (!size.empty() && size != "-") {
            bool commas = false;
            rom.size = parseSize(size, &commas);
            if (!rom.size) {
                sink_.warning(item.line, "rom " + rom.name + ": size \"" + size +
                                             "\" is not a number; skipped");
                return;
            }
            if (commas) {
                sink_.warning(item.line,
                              "rom " + rom.name + ": size \"" + size + "\" is written with commas");
            }
        }
        const std::string crc = valueOf(item.children, "crc");
        if (!crc.empty()) {
            const std::optional<std::uint64_t> value = parseHex(crc, 8);
            if (!value) {
                sink_.warning(item.line, "rom " + rom.name + ": crc \"" + crc +
                                             "\" is not 8 hex digits; skipped");
                return;
            }
            rom.crc = static_cast<std::uint32_t>(*value);
        }
        Sha1Digest sha1{};
        if (parseDigest(valueOf(item.children, "sha1"), sha1)) {
            rom.sha1 = sha1;
        }
        Md5Digest md5{};
        if (parseDigest(valueOf(item.children, "md5"), md5)) {
            rom.md5 = md5;
        }
        const std::string flags =
            valueOf(item.children, "flags") + valueOf(item.children, "status");
        if (flags.find("nodump") != std::string::npos) {
            rom.status = RomStatus::NoDump;
        } else if (flags.find("baddump") != std::string::npos) {
            rom.status = RomStatus::BadDump;
        } else if (flags.find("verified") != std::string::npos) {
            rom.status = RomStatus::Verified;
        }
        sink_.rom(rom);
    }

    Tokenizer tokens_;
    DatSink& sink_;
    const std::string& source_;
    DatHeader header_;
    bool headerGiven_ = false;
};

} // namespace

void readCmproDat(std::string_view text, DatSink& sink, const std::string& source) {
    Reader(text, sink, source).run();
}

} // namespace morvane::ops::identify
