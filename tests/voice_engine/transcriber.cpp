// The development engine's transcriber, with the production engine's command
// line: reads one 16 kHz mono 16-bit PCM WAV file (from standard input with
// "-f -"), recognises English speech with PocketSphinx and writes the text on
// one line to standard output. Exit codes: 0 done, 2 a bad command line,
// 3 unreadable audio, 4 a model that cannot be read or loaded.

#include <pocketsphinx.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kModelMagic = "tulv-asr 1";

struct Options {
    std::string model;
    std::string input;
    std::string language = "en";
    std::string vad_model;
    int threads = 4;
};

// Flags that take a value, and flags that stand alone; the production
// engine's switches the stand-in has no use for are accepted and ignored.
const std::map<std::string_view, std::string Options::*> kValueFlags = {
    {"-m", &Options::model}, {"-f", &Options::input}, {"-l", &Options::language}, {"-vm", &Options::vad_model}};
const std::vector<std::string_view> kIgnoredValueFlags = {"-t", "-of", "-vp", "-vsd"};
const std::vector<std::string_view> kSwitches = {"-ng", "-nt", "-np", "-nf", "-sns", "--vad"};

bool contains(const std::vector<std::string_view>& list, std::string_view word) {
    for (const auto item : list)
        if (item == word) return true;
    return false;
}

// The production engine knows languages by their short code; a region tag
// such as "zh-CN" is unknown to it.
bool known_language(const std::string& code) {
    if (code == "auto") return true;
    if (code.size() < 2 || code.size() > 3) return false;
    for (const char c : code)
        if (c < 'a' || c > 'z') return false;
    return true;
}

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (contains(kSwitches, flag)) continue;
        if (i + 1 >= argc) {
            std::cerr << "error: " << flag << " needs a value\n";
            return std::nullopt;
        }
        const std::string value = argv[++i];
        if (const auto it = kValueFlags.find(flag); it != kValueFlags.end()) {
            options.*(it->second) = value;
        } else if (flag == "-t") {
            options.threads = std::atoi(value.c_str());
        } else if (!contains(kIgnoredValueFlags, flag)) {
            std::cerr << "error: unknown argument " << flag << "\n";
            return std::nullopt;
        }
    }
    if (options.model.empty() || options.input.empty()) {
        std::cerr << "error: -m and -f are required\n";
        return std::nullopt;
    }
    if (!known_language(options.language)) {
        std::cerr << "error: unknown language '" << options.language << "'\n";
        return std::nullopt;
    }
    if (options.threads < 1) {
        std::cerr << "error: the thread count must be positive\n";
        return std::nullopt;
    }
    return options;
}

std::uint32_t le32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint16_t le16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}

// The samples of a 16 kHz mono 16-bit PCM WAV file, walking its chunks.
std::optional<std::vector<std::int16_t>> read_wav(const std::string& bytes) {
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return std::nullopt;
    bool format_ok = false;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const std::size_t size = le32(bytes, at + 4);
        const std::size_t body = at + 8;
        if (size > bytes.size() - body) return std::nullopt;
        if (id == "fmt ") {
            format_ok = size >= 16 && le16(bytes, body) == 1 && le16(bytes, body + 2) == 1 &&
                        le32(bytes, body + 4) == 16000 && le16(bytes, body + 14) == 16;
        } else if (id == "data") {
            if (!format_ok) return std::nullopt;
            std::vector<std::int16_t> samples(size / 2);
            std::memcpy(samples.data(), bytes.data() + body, samples.size() * 2);
            return samples;
        }
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

std::optional<std::map<std::string, std::string>> read_model(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line) || line != kModelMagic) return std::nullopt;
    std::map<std::string, std::string> paths;
    while (std::getline(in, line)) {
        const auto space = line.find(' ');
        if (space != std::string::npos) paths[line.substr(0, space)] = line.substr(space + 1);
    }
    if (!paths.contains("hmm") || !paths.contains("lm") || !paths.contains("dict")) return std::nullopt;
    return paths;
}

std::optional<std::string> recognise(const std::map<std::string, std::string>& model,
                                     const std::vector<std::int16_t>& samples) {
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.at("hmm").c_str(), "-lm",
                                   model.at("lm").c_str(), "-dict", model.at("dict").c_str(), "-logfn", "/dev/null",
                                   nullptr);
    if (!config) return std::nullopt;
    ps_decoder_t* decoder = ps_init(config);
    if (!decoder) {
        cmd_ln_free_r(config);
        return std::nullopt;
    }
    ps_start_utt(decoder);
    ps_process_raw(decoder, samples.data(), samples.size(), FALSE, TRUE);
    ps_end_utt(decoder);
    std::int32_t score = 0;
    const char* hypothesis = ps_get_hyp(decoder, &score);
    std::string text = hypothesis ? hypothesis : "";
    ps_free(decoder);
    cmd_ln_free_r(config);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse(argc, argv);
    if (!options) return 2;
    const auto model = read_model(options->model);
    if (!model || (!options->vad_model.empty() && !std::ifstream(options->vad_model))) {
        std::cerr << "error: cannot read the model " << options->model << "\n";
        return 4;
    }
    std::string bytes;
    if (options->input == "-") {
        bytes.assign(std::istreambuf_iterator<char>(std::cin), {});
    } else {
        std::ifstream in(options->input, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const auto samples = read_wav(bytes);
    if (!samples) {
        std::cerr << "error: the input is not 16 kHz mono 16-bit PCM WAV\n";
        return 3;
    }
    const auto text = recognise(*model, *samples);
    if (!text) {
        std::cerr << "error: cannot load the speech model\n";
        return 4;
    }
    std::cout << *text << "\n";
    return 0;
}
