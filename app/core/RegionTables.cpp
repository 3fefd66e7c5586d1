// Province and city names for the profile page (display texts only).
#include "core/RegionTables.h"

#include <iterator>

namespace {

// The order is a contract: the entry at index i goes with the array kCities(i+1) below, and i+1 is
// the number that GetCityNames takes. 广东 stands at index 12, so its number is 13 and its cities
// are in kCities13. Inserting or moving a province renumbers those after it and needs the same
// change in the city arrays and in kCityLists.
const wchar_t* const kProvinces[] = {
    L"北京", L"天津", L"河北", L"内蒙古", L"山西", L"上海", L"安徽",   L"江苏", L"浙江", L"山东", L"福建", L"江西",
    L"广东", L"广西", L"海南", L"河南",   L"湖北", L"湖南", L"黑龙江", L"吉林", L"辽宁", L"陕西", L"甘肃", L"宁夏",
    L"青海", L"新疆", L"重庆", L"四川",   L"云南", L"贵州", L"西藏",   L"香港", L"澳门", L"台湾",
};

// 北京
const wchar_t* const kCities1[] = {
    L"东城区", L"西城区", L"崇文区", L"宣武区", L"朝阳区", L"丰台区", L"石景山区", L"海淀区", L"门头沟区",
    L"房山区", L"通州区", L"顺义区", L"昌平区", L"大兴区", L"怀柔区", L"平谷区",   L"密云县", L"延庆县",
};
// 天津
const wchar_t* const kCities2[] = {
    L"和平区", L"河东区", L"河西区", L"南开区", L"河北区", L"红桥区", L"塘沽区", L"汉沽区", L"大港区",
    L"东丽区", L"西青区", L"津南区", L"北辰区", L"武清区", L"宝坻区", L"宁河县", L"静海县", L"蓟县",
};
// 河北
const wchar_t* const kCities3[] = {
    L"石家庄", L"唐山", L"秦皇岛", L"邯郸", L"邢台", L"保定", L"张家口", L"承德", L"沧州", L"廊坊", L"衡水",
};
// 内蒙古
const wchar_t* const kCities4[] = {
    L"呼和浩特", L"包头",     L"乌海",     L"赤峰",   L"通辽",       L"鄂尔多斯",
    L"呼伦贝尔", L"巴彦淖尔", L"乌兰察布", L"兴安盟", L"锡林郭勒盟", L"阿拉善盟",
};
// 山西
const wchar_t* const kCities5[] = {
    L"太原", L"大同", L"阳泉", L"长治", L"晋城", L"朔州", L"晋中", L"运城", L"忻州", L"临汾", L"吕梁",
};
// 上海
const wchar_t* const kCities6[] = {
    L"黄浦区", L"卢湾区", L"徐汇区",   L"长宁区", L"静安区", L"普陀区", L"闸北区", L"虹口区", L"杨浦区", L"闵行区",
    L"宝山区", L"嘉定区", L"浦东新区", L"金山区", L"松江区", L"青浦区", L"南汇区", L"奉贤区", L"崇明县",
};
// 安徽
const wchar_t* const kCities7[] = {
    L"合肥", L"芜湖", L"蚌埠", L"淮南", L"马鞍山", L"淮北", L"铜陵", L"安庆", L"黄山",
    L"滁州", L"阜阳", L"宿州", L"巢湖", L"六安",   L"亳州", L"池州", L"宣城",
};
// 江苏
const wchar_t* const kCities8[] = {
    L"南京", L"无锡", L"徐州", L"常州", L"苏州", L"南通", L"连云港",
    L"淮安", L"盐城", L"扬州", L"镇江", L"泰州", L"宿迁",
};
// 浙江
const wchar_t* const kCities9[] = {
    L"杭州", L"宁波", L"温州", L"嘉兴", L"湖州", L"绍兴", L"金华", L"衢州", L"舟山", L"台州", L"丽水",
};
// 山东
const wchar_t* const kCities10[] = {
    L"济南", L"青岛", L"淄博", L"枣庄", L"东营", L"烟台", L"潍坊", L"济宁", L"泰安",
    L"威海", L"日照", L"莱芜", L"临沂", L"德州", L"聊城", L"滨州", L"菏泽",
};
// 福建
const wchar_t* const kCities11[] = {
    L"福州", L"厦门", L"莆田", L"三明", L"泉州", L"漳州", L"南平", L"龙岩", L"宁德",
};
// 江西
const wchar_t* const kCities12[] = {
    L"南昌", L"景德镇", L"萍乡", L"九江", L"新余", L"鹰潭", L"赣州", L"吉安", L"宜春", L"抚州", L"上饶",
};
// 广东
const wchar_t* const kCities13[] = {
    L"广州", L"韶关", L"深圳", L"珠海", L"汕头", L"佛山", L"江门", L"湛江", L"茂名", L"肇庆", L"惠州",
    L"梅州", L"汕尾", L"河源", L"阳江", L"清远", L"东莞", L"中山", L"潮州", L"揭阳", L"云浮",
};
// 广西
const wchar_t* const kCities14[] = {
    L"南宁", L"柳州", L"桂林", L"梧州", L"北海", L"防城港", L"钦州",
    L"贵港", L"玉林", L"百色", L"贺州", L"河池", L"来宾",   L"崇左",
};
// 海南
const wchar_t* const kCities15[] = {
    L"海口",
    L"三亚",
};
// 河南
const wchar_t* const kCities16[] = {
    L"郑州", L"开封", L"洛阳",   L"平顶山", L"安阳", L"鹤壁", L"新乡", L"焦作",   L"濮阳",
    L"许昌", L"漯河", L"三门峡", L"南阳",   L"商丘", L"信阳", L"周口", L"驻马店",
};
// 湖北
const wchar_t* const kCities17[] = {
    L"武汉", L"黄石", L"十堰", L"宜昌", L"襄樊", L"鄂州", L"荆门", L"孝感",   L"荆州",
    L"黄冈", L"咸宁", L"随州", L"恩施", L"仙桃", L"潜江", L"天门", L"神农架",
};
// 湖南
const wchar_t* const kCities18[] = {
    L"长沙",   L"株洲", L"湘潭", L"衡阳", L"邵阳", L"岳阳", L"常德",
    L"张家界", L"益阳", L"郴州", L"永州", L"怀化", L"娄底", L"湘西",
};
// 黑龙江
const wchar_t* const kCities19[] = {
    L"哈尔滨", L"齐齐哈尔", L"鸡西",   L"鹤岗", L"双鸭山", L"大庆",     L"伊春",
    L"佳木斯", L"七台河",   L"牡丹江", L"黑河", L"绥化",   L"大兴安岭",
};
// 吉林
const wchar_t* const kCities20[] = {
    L"长春", L"四平", L"辽源", L"通化", L"白山", L"松原", L"白城", L"延边", L"吉林市",
};
// 辽宁
const wchar_t* const kCities21[] = {
    L"沈阳", L"大连", L"鞍山", L"抚顺", L"本溪", L"丹东", L"锦州",
    L"营口", L"阜新", L"辽阳", L"盘锦", L"铁岭", L"朝阳", L"葫芦岛",
};
// 陕西
const wchar_t* const kCities22[] = {
    L"西安", L"铜川", L"宝鸡", L"咸阳", L"渭南", L"延安", L"汉中", L"榆林", L"安康", L"商洛",
};
// 甘肃
const wchar_t* const kCities23[] = {
    L"兰州", L"嘉峪关", L"金昌", L"白银", L"天水", L"武威", L"张掖",
    L"平凉", L"酒泉",   L"庆阳", L"定西", L"陇南", L"临夏", L"甘南",
};
// 宁夏
const wchar_t* const kCities24[] = {
    L"银川", L"石嘴山", L"吴忠", L"固原", L"中卫",
};
// 青海
const wchar_t* const kCities25[] = {
    L"西宁", L"海东", L"海北", L"黄南", L"果洛", L"玉树", L"海西",
};
// 新疆
const wchar_t* const kCities26[] = {
    L"乌鲁木齐", L"克拉玛依", L"吐鲁番", L"哈密", L"昌吉",   L"博尔塔拉", L"巴音郭楞", L"阿克苏",   L"克孜勒苏柯尔克孜",
    L"喀什",     L"和田",     L"伊犁",   L"塔城", L"阿勒泰", L"石河子",   L"阿拉尔",   L"图木舒克", L"五家渠",
};
// 重庆
const wchar_t* const kCities27[] = {
    L"万州区",
    L"涪陵区",
    L"渝中区",
    L"大渡口区",
    L"江北区",
    L"沙坪坝区",
    L"九龙坡区",
    L"南岸区",
    L"北碚区",
    L"万盛区",
    L"双桥区",
    L"渝北区",
    L"巴南区",
    L"黔江区",
    L"长寿区",
    L"綦江县",
    L"潼南县",
    L"铜梁县",
    L"大足县",
    L"荣昌县",
    L"璧山县",
    L"梁平县",
    L"城口县",
    L"丰都县",
    L"垫江县",
    L"武隆县",
    L"忠县",
    L"开县",
    L"云阳县",
    L"奉节县",
    L"巫山县",
    L"巫溪县",
    L"石柱土家族自治县",
    L"秀山土家族苗族自治县",
    L"酉阳土家族苗族自治县",
    L"彭水苗族土家族自治县",
    L"江津市",
    L"合川市",
    L"永川市",
    L"南川市",
};
// 四川
const wchar_t* const kCities28[] = {
    L"成都", L"自贡", L"攀枝花", L"泸州", L"德阳", L"绵阳", L"广元", L"遂宁", L"内江", L"乐山", L"南充",
    L"眉山", L"宜宾", L"广安",   L"达州", L"雅安", L"巴中", L"资阳", L"阿坝", L"甘孜", L"凉山",
};
// 云南
const wchar_t* const kCities29[] = {
    L"昆明", L"曲靖", L"玉溪", L"保山",     L"昭通", L"丽江", L"思茅", L"临沧",
    L"楚雄", L"红河", L"文山", L"西双版纳", L"大理", L"德宏", L"怒江", L"迪庆",
};
// 贵州
const wchar_t* const kCities30[] = {
    L"贵阳", L"六盘水", L"遵义", L"安顺", L"铜仁", L"黔西南", L"毕节", L"黔东南", L"黔南",
};
// 西藏
const wchar_t* const kCities31[] = {
    L"拉萨", L"昌都", L"山南", L"日喀则", L"那曲", L"阿里", L"林芝",
};
// 香港
const wchar_t* const kCities32[] = {
    L"香港",
};
// 澳门
const wchar_t* const kCities33[] = {
    L"澳门",
};
// 台湾
const wchar_t* const kCities34[] = {
    L"基隆", L"台南", L"台东", L"台北", L"台中", L"高雄",
};

// One row of the index by province. The city arrays differ in length, from 1 name (香港) to 40 (重庆),
// so a row keeps a pointer together with the length.
struct CityList {
  // Points at the first name of a static array. Nothing here is allocated, so the pointer stays
  // valid for the whole run and must not be freed.
  const wchar_t* const* names;
  // The arrays have no null entry at their end, so this is the only bound for a loop over `names`.
  int count;
};

// Pastes the number onto kCities and takes the length while the name still denotes an array; once
// it is stored as a pointer the length is lost. CITY_LIST(3) becomes { kCities3, 11 }, so adding a
// city to an array needs no change here.
#define CITY_LIST(n) \
  { kCities##n, static_cast<int>(std::size(kCities##n)) }
// Indexed by province number minus one, in the same order as kProvinces: row 0 is 北京, row 33 is
// 台湾.
const CityList kCityLists[] = {
    CITY_LIST(1),  CITY_LIST(2),  CITY_LIST(3),  CITY_LIST(4),  CITY_LIST(5),  CITY_LIST(6),  CITY_LIST(7),
    CITY_LIST(8),  CITY_LIST(9),  CITY_LIST(10), CITY_LIST(11), CITY_LIST(12), CITY_LIST(13), CITY_LIST(14),
    CITY_LIST(15), CITY_LIST(16), CITY_LIST(17), CITY_LIST(18), CITY_LIST(19), CITY_LIST(20), CITY_LIST(21),
    CITY_LIST(22), CITY_LIST(23), CITY_LIST(24), CITY_LIST(25), CITY_LIST(26), CITY_LIST(27), CITY_LIST(28),
    CITY_LIST(29), CITY_LIST(30), CITY_LIST(31), CITY_LIST(32), CITY_LIST(33), CITY_LIST(34),
};
#undef CITY_LIST
// The array takes its size from its initializer, so a name added or dropped without changing
// kProvinceCount stops the build here.
static_assert(std::size(kProvinces) == kProvinceCount);
// Guards the bound in GetCityNames: a number that passes its range test always has a row. Only the
// lengths are compared; two rows in swapped order would still compile and give a province the
// wrong cities.
static_assert(std::size(kCityLists) == kProvinceCount);

}  // namespace

// A read-only view that lets other files reach the array in the unnamed namespace. It counts from
// 0 while GetCityNames counts from 1: the cities of ProvinceNames[14], 海南, come from
// GetCityNames(15).
const std::span<const wchar_t* const> ProvinceNames(kProvinces);

// Looks up the cities of a province by its number, starting at 1. For 15 it reads row 14, sets
// `*count` to 2 and returns the array with 海口 and 三亚. The caller gets the static array itself, not
// a copy.
const wchar_t* const* GetCityNames(int province, int* count) {
  // 0 and numbers above kProvinceCount give nullptr and leave `*count` as it was, so callers must
  // test the pointer before they use the count.
  if (province < 1 || province > kProvinceCount) return nullptr;
  const CityList& list = kCityLists[province - 1];
  // `count` may be null for a caller that only wants to know whether the number is valid.
  if (count) *count = list.count;
  return list.names;
}
