/*
 * Answers questions about champions from a fixed table and derives a picture colour for each id.
 * Lookups by id bisect the table, and the description and the JSON summary take their names from
 * it. The colours do not use the table at all: they are computed from the id alone, so an unknown
 * id has one too, and the same id gives the same colour in every run. The ink is chosen from that
 * computed colour, so the two always match. Nothing here changes after start-up, so the functions
 * can be called in any order.
 */
#include "champions.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kestrova::sim {
namespace {

// Public champion ids with their zh_CN names, sorted by id so that lookups can bisect.
constexpr std::array kChampions{
    Champion{1, "安妮", "Annie"},
    Champion{2, "奥拉夫", "Olaf"},
    Champion{3, "加里奥", "Galio"},
    Champion{4, "崔斯特", "TwistedFate"},
    Champion{5, "赵信", "XinZhao"},
    Champion{6, "厄加特", "Urgot"},
    Champion{7, "乐芙兰", "Leblanc"},
    Champion{8, "弗拉基米尔", "Vladimir"},
    Champion{9, "费德提克", "Fiddlesticks"},
    Champion{10, "凯尔", "Kayle"},
    Champion{11, "易", "MasterYi"},
    Champion{12, "阿利斯塔", "Alistar"},
    Champion{13, "瑞兹", "Ryze"},
    Champion{14, "赛恩", "Sion"},
    Champion{15, "希维尔", "Sivir"},
    Champion{16, "索拉卡", "Soraka"},
    Champion{17, "提莫", "Teemo"},
    Champion{18, "崔丝塔娜", "Tristana"},
    Champion{19, "沃里克", "Warwick"},
    Champion{20, "努努和威朗普", "Nunu"},
    Champion{21, "厄运小姐", "MissFortune"},
    Champion{22, "艾希", "Ashe"},
    Champion{23, "泰达米尔", "Tryndamere"},
    Champion{24, "贾克斯", "Jax"},
    Champion{25, "莫甘娜", "Morgana"},
    Champion{26, "基兰", "Zilean"},
    Champion{27, "辛吉德", "Singed"},
    Champion{28, "伊芙琳", "Evelynn"},
    Champion{29, "图奇", "Twitch"},
    Champion{30, "卡尔萨斯", "Karthus"},
    Champion{31, "科加斯", "Chogath"},
    Champion{32, "阿木木", "Amumu"},
    Champion{33, "拉莫斯", "Rammus"},
    Champion{34, "艾尼维亚", "Anivia"},
    Champion{35, "萨科", "Shaco"},
    Champion{36, "蒙多医生", "DrMundo"},
    Champion{37, "娑娜", "Sona"},
    Champion{38, "卡萨丁", "Kassadin"},
    Champion{39, "艾瑞莉娅", "Irelia"},
    Champion{40, "迦娜", "Janna"},
    Champion{41, "普朗克", "Gangplank"},
    Champion{42, "库奇", "Corki"},
    Champion{43, "卡尔玛", "Karma"},
    Champion{44, "塔里克", "Taric"},
    Champion{45, "维迦", "Veigar"},
    Champion{48, "特朗德尔", "Trundle"},
    Champion{50, "斯维因", "Swain"},
    Champion{51, "凯特琳", "Caitlyn"},
    Champion{53, "布里茨", "Blitzcrank"},
    Champion{54, "墨菲特", "Malphite"},
    Champion{55, "卡特琳娜", "Katarina"},
    Champion{56, "魔腾", "Nocturne"},
    Champion{57, "茂凯", "Maokai"},
    Champion{58, "雷克顿", "Renekton"},
    Champion{59, "嘉文四世", "JarvanIV"},
    Champion{60, "伊莉丝", "Elise"},
    Champion{61, "奥莉安娜", "Orianna"},
    Champion{62, "孙悟空", "MonkeyKing"},
    Champion{63, "布兰德", "Brand"},
    Champion{64, "李青", "LeeSin"},
    Champion{67, "薇恩", "Vayne"},
    Champion{68, "兰博", "Rumble"},
    Champion{69, "卡西奥佩娅", "Cassiopeia"},
    Champion{72, "斯卡纳", "Skarner"},
    Champion{74, "黑默丁格", "Heimerdinger"},
    Champion{75, "内瑟斯", "Nasus"},
    Champion{76, "奈德丽", "Nidalee"},
    Champion{77, "乌迪尔", "Udyr"},
    Champion{78, "波比", "Poppy"},
    Champion{79, "古拉加斯", "Gragas"},
    Champion{80, "潘森", "Pantheon"},
    Champion{81, "伊泽瑞尔", "Ezreal"},
    Champion{82, "莫德凯撒", "Mordekaiser"},
    Champion{83, "约里克", "Yorick"},
    Champion{84, "阿卡丽", "Akali"},
    Champion{85, "凯南", "Kennen"},
    Champion{86, "盖伦", "Garen"},
    Champion{89, "蕾欧娜", "Leona"},
    Champion{90, "玛尔扎哈", "Malzahar"},
    Champion{91, "泰隆", "Talon"},
    Champion{92, "锐雯", "Riven"},
    Champion{96, "克格莫", "KogMaw"},
    Champion{98, "慎", "Shen"},
    Champion{99, "拉克丝", "Lux"},
    Champion{101, "泽拉斯", "Xerath"},
    Champion{102, "希瓦娜", "Shyvana"},
    Champion{103, "阿狸", "Ahri"},
    Champion{104, "格雷福斯", "Graves"},
    Champion{105, "菲兹", "Fizz"},
    Champion{106, "沃利贝尔", "Volibear"},
    Champion{107, "雷恩加尔", "Rengar"},
    Champion{110, "韦鲁斯", "Varus"},
    Champion{111, "诺提勒斯", "Nautilus"},
    Champion{112, "维克托", "Viktor"},
    Champion{113, "瑟庄妮", "Sejuani"},
    Champion{114, "菲奥娜", "Fiora"},
    Champion{115, "吉格斯", "Ziggs"},
    Champion{117, "璐璐", "Lulu"},
    Champion{119, "德莱文", "Draven"},
    Champion{120, "赫卡里姆", "Hecarim"},
    Champion{121, "卡兹克", "Khazix"},
    Champion{122, "德莱厄斯", "Darius"},
    Champion{126, "杰斯", "Jayce"},
    Champion{127, "丽桑卓", "Lissandra"},
    Champion{131, "黛安娜", "Diana"},
    Champion{133, "奎因", "Quinn"},
    Champion{134, "辛德拉", "Syndra"},
    Champion{136, "奥瑞利安·索尔", "AurelionSol"},
    Champion{141, "凯隐", "Kayn"},
    Champion{142, "佐伊", "Zoe"},
    Champion{143, "婕拉", "Zyra"},
    Champion{145, "卡莎", "Kaisa"},
    Champion{147, "萨勒芬妮", "Seraphine"},
    Champion{150, "纳尔", "Gnar"},
    Champion{154, "扎克", "Zac"},
    Champion{157, "亚索", "Yasuo"},
    Champion{161, "维克兹", "Velkoz"},
    Champion{163, "塔莉垭", "Taliyah"},
    Champion{164, "卡蜜尔", "Camille"},
    Champion{166, "阿克尚", "Akshan"},
    Champion{200, "卑尔维斯", "Belveth"},
    Champion{201, "布隆", "Braum"},
    Champion{202, "烬", "Jhin"},
    Champion{203, "千珏", "Kindred"},
    Champion{221, "泽丽", "Zeri"},
    Champion{222, "金克丝", "Jinx"},
    Champion{223, "塔姆", "TahmKench"},
    Champion{233, "贝蕾亚", "Briar"},
    Champion{234, "佛耶戈", "Viego"},
    Champion{235, "赛娜", "Senna"},
    Champion{236, "卢锡安", "Lucian"},
    Champion{238, "劫", "Zed"},
    Champion{240, "克烈", "Kled"},
    Champion{245, "艾克", "Ekko"},
    Champion{246, "奇亚娜", "Qiyana"},
    Champion{254, "蔚", "Vi"},
    Champion{266, "亚托克斯", "Aatrox"},
    Champion{267, "娜美", "Nami"},
    Champion{268, "阿兹尔", "Azir"},
    Champion{350, "悠米", "Yuumi"},
    Champion{360, "莎弥拉", "Samira"},
    Champion{412, "锤石", "Thresh"},
    Champion{420, "俄洛伊", "Illaoi"},
    Champion{421, "雷克塞", "RekSai"},
    Champion{427, "艾翁", "Ivern"},
    Champion{429, "卡莉丝塔", "Kalista"},
    Champion{432, "巴德", "Bard"},
    Champion{497, "洛", "Rakan"},
    Champion{498, "霞", "Xayah"},
    Champion{516, "奥恩", "Ornn"},
    Champion{517, "塞拉斯", "Sylas"},
    Champion{518, "妮蔻", "Neeko"},
    Champion{523, "厄斐琉斯", "Aphelios"},
    Champion{526, "芮尔", "Rell"},
    Champion{555, "派克", "Pyke"},
    Champion{711, "薇古丝", "Vex"},
    Champion{777, "永恩", "Yone"},
    Champion{875, "瑟提", "Sett"},
    Champion{876, "莉莉娅", "Lillia"},
    Champion{887, "格温", "Gwen"},
    Champion{895, "尼菈", "Nilah"},
    Champion{897, "奎桑提", "KSante"},
    Champion{901, "斯莫德", "Smolder"},
    Champion{902, "米利欧", "Milio"},
    Champion{910, "彗", "Hwei"},
    Champion{950, "纳亚菲利", "Naafiri"},
};

// The picture colours' hue steps by the golden ratio from one id to the next (Fibonacci hashing): ids
// one apart lie 137.5 degrees apart, and no run of nearby ids comes back close to where it started.
// Value and saturation cycle too, so that two ids whose hues happen to meet still differ in lightness.
constexpr double kGoldenRatioConjugate = 0.6180339887498949;
// Value changes with each id and saturation with every third, so from id 0 up a pair of the two
// comes back after six ids. `champion_colour` takes both lengths from the arrays, so entries can
// be added without changing it.
constexpr std::array kValues{0.50, 0.70, 0.90};
constexpr std::array kSaturations{0.90, 0.65};

// `value` of a cycle of `size`, also for negative ids.
size_t cycle(long long value, size_t size) {
    // The length must be signed: with an unsigned one, a negative `value` would be converted to a
    // huge positive number before the division. It must not be 0 either.
    const auto length = static_cast<long long>(size);
    // C++'s remainder takes the sign of the dividend, so the length is added and the remainder
    // taken again: for -1 in a cycle of 3, -1 becomes 2; for 4, 1 becomes 4 and then 1 again.
    return static_cast<size_t>(((value % length) + length) % length);
}

std::uint8_t channel(double fraction) {
    // Clamping comes before the cast, since a number above 255 would wrap around in eight bits.
    // Halves round away from zero: 0.5 gives 127.5 and so 128.
    return static_cast<std::uint8_t>(std::lround(std::clamp(fraction, 0.0, 1.0) * 255));
}

// Takes all three as fractions, the hue as a part of the full turn; it must not be negative.
Rgb from_hsv(double hue, double saturation, double value) {
    const double sector = hue * 6;
    // `f` is how far the hue has come within its sixth of the circle. Over that sixth `q` falls
    // from `value` to `p` and `t` rises from `p` to `value`, so neighbouring sectors meet without
    // a jump.
    const double f = sector - std::floor(sector);
    const double p = value * (1 - saturation);
    const double q = value * (1 - saturation * f);
    const double t = value * (1 - saturation * (1 - f));
    // In each sector one channel stands at `value`, one at `p`, and the third moves between them.
    // The remainder folds a hue of exactly 1, which is sector 6, back to sector 0, the same red.
    switch (static_cast<int>(std::floor(sector)) % 6) {
        case 0:
            return {channel(value), channel(t), channel(p)};
        case 1:
            return {channel(q), channel(value), channel(p)};
        case 2:
            return {channel(p), channel(value), channel(t)};
        case 3:
            return {channel(p), channel(q), channel(value)};
        case 4:
            return {channel(t), channel(p), channel(value)};
        // Sector 5, from magenta back to red.
        default:
            return {channel(value), channel(p), channel(q)};
    }
}

// WCAG's relative luminance of an sRGB colour.
double luminance(Rgb colour) {
    // Undoes the sRGB transfer curve, which is a straight line near black and a power above it.
    // Averaging the stored bytes directly would misjudge brightness: 128 is about half of 255 but
    // only about 0.22 of full light.
    const auto linear = [](std::uint8_t c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so black gives 0 and white gives 1.
    return 0.2126 * linear(colour.r) + 0.7152 * linear(colour.g) + 0.0722 * linear(colour.b);
}

}  // namespace

std::span<const Champion> champions() {
    // The span refers to the table itself, which lasts as long as the program, so callers may keep
    // it.
    return kChampions;
}

const Champion* find_champion(int id) {
    const auto it = std::lower_bound(kChampions.begin(), kChampions.end(), id,
                                     [](const Champion& champion, int key) { return champion.id < key; });
    // The search stops at the first id that is not smaller, which for a gap is the next champion:
    // 46 lands on 48, so the ids must be compared. Past the last id it stops at the end, which has
    // to be ruled out before it is read.
    return it != kChampions.end() && it->id == id ? &*it : nullptr;
}

std::string describe_champion(int id) {
    const Champion* champion = find_champion(id);
    if (champion == nullptr) {
        // An id outside the table still gets a readable text, such as "#46".
        return "#" + std::to_string(id);
    }
    return std::string(champion->name) + " (" + std::string(champion->alias) + ")";
}

// For id 3 the hue is 1.854 without its whole part, 0.854; the value is 0.50 (3 % 3 = 0) and the
// saturation 0.65 (3 / 3 = 1). That falls in sector 5 and gives the colour 128, 45, 117.
Rgb champion_colour(int id) {
    double hue = std::fmod(id * kGoldenRatioConjugate, 1.0);
    // `fmod` keeps the sign of its first argument: id -1 gives -0.618, moved here to 0.382, the
    // same point on the circle.
    if (hue < 0) {
        hue += 1.0;
    }
    const double value = kValues[cycle(id, kValues.size())];
    // The cast keeps the division signed, so that a negative id is not turned into a huge unsigned
    // one. Dividing by the number of values is what makes saturation wait until a round of values
    // is over.
    const double saturation = kSaturations[cycle(id / static_cast<int>(kValues.size()), kSaturations.size())];
    return from_hsv(hue, saturation, value);
}

Rgb champion_ink(int id) {
    // The contrast ratio (L1 + 0.05) / (L2 + 0.05) against white and against black.
    const double background = luminance(champion_colour(id));
    // White has luminance 1 and black 0, hence the constants. For id 3 the background is about
    // 0.078, a ratio of about 8.2 against white and 2.55 against black, so the ink is white. The
    // choice turns at a luminance of about 0.18, and a tie goes to white.
    const double against_white = 1.05 / (background + 0.05);
    const double against_black = (background + 0.05) / 0.05;
    return against_white >= against_black ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
}

// Builds the path for any id without looking it up, so a path is no proof that the champion
// exists.
std::string square_portrait_path(int id) {
    return "/lol-game-data/assets/v1/champion-icons/" + std::to_string(id) + ".png";
}

nlohmann::json champion_summary() {
    nlohmann::json summary = nlohmann::json::array();
    // This entry is added by hand and is not in the table: the summary is one longer than
    // `champions()`, and `find_champion(-1)` returns null.
    summary.push_back({{"id", -1},
                       {"name", "无"},
                       {"alias", "None"},
                       {"squarePortraitPath", ""},
                       {"roles", nlohmann::json::array()}});
    // Follows the table, so the ids keep rising through the whole summary.
    for (const Champion& champion : kChampions) {
        summary.push_back({{"id", champion.id},
                           {"name", champion.name},
                           {"alias", champion.alias},
                           {"squarePortraitPath", square_portrait_path(champion.id)},
                           {"roles", nlohmann::json::array()}});
    }
    return summary;
}

}  // namespace kestrova::sim
