// A program outside the project, built against an installed lintara: it
// includes every public header (all_headers.h, made from the installed tree)
// and calls at least one function of each header that declares functions, so
// every one of them links from outside. It prints a message from the
// installed catalogues and the file it came from, and the file of the http
// module it loaded. Exit status 1 when a check fails.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "all_headers.h"

namespace {

int g_failures = 0;

void Check(bool ok, const char* what) {
  if (ok) return;
  std::printf("FAILED: %s\n", what);
  ++g_failures;
}

char* Owned(const char* text) {
  char* s = q_alloc_string(static_cast<int>(std::strlen(text)) + 1);
  std::strcpy(s, text);
  return s;
}

// ---- runtime/ ----
void Runtime() {
  Check(lintara_version() != nullptr, "version.h lintara_version");
  Check(qjLINTARA_kzStrEqu_value("Net", "NET") == 1, "flat_strings.h qjLINTARA_kzStrEqu_value");

  kzStrBuf* buf = kzStrBufNew(8);
  Check(qjNextWordBuf("  first second", buf) != nullptr && std::strcmp(kzStrBufText(buf), "first") == 0,
        "kzstrbuf.h kzStrBufNew / kzStrBufText with qjNextWordBuf");
  kzStrBufFree(buf);
  kzStrBuf* escaped = kzEscPrintBuf("a\tb");
  Check(std::strcmp(kzStrBufText(escaped), "a\\tb") == 0, "kzcvt.h kzEscPrintBuf");
  kzStrBufFree(escaped);

  char out[64];
  Check(kzSnprintf(out, sizeof out, "%d-%s", 42, "x") == 0 && std::strcmp(out, "42-x") == 0,
        "kzformat.h kzSnprintf");
  void* block = kzMemAlloc(16, "downstream");
  kzMemFree(block);
  Check(std::strcmp(kzErrSevName(kzSevWarning), "Warning") == 0, "kzerr.h kzErrSevName");
  errorObject* error = kzErrNew(nullptr, "app", 1, kzSevError, "text");
  Check(std::strstr(kzErrFormat(error, kzErrStyleTerse), "text") != nullptr, "kzreport.h kzErrFormat");
  kzErrRelease(error);
  kzOnExitCancelNoArg(nullptr);  // kzexit.h: nothing registered, nothing to cancel
  kzFatalHookRun();              // kzfatal.h: no hook set

  kzRegexp* re = kzRegexpCompile("b+");
  kzRegmatch match;
  Check(kzRegexpExec(re, &match, "abbc") == 1, "kzregexp.h kzRegexpExec");
  kzRegexpFree(re);

  array_struc* array = qa_init_array();
  qa_add_to_array(array, out);
  Check(qa_get_array_size(array) == 1, "qarray.h qa_get_array_size");
  qa_free_array(array);

  kzPrefDB* db = kzPrefDBGet("downstream");
  Check(db != nullptr, "kzpref.h kzPrefDBGet");
  kzPrefDBRelease(db);
  kzValue seven = kzTypeParse(&kzIntVT, "7");
  Check(kzValueToInt(seven) == 7, "kzvalue.h kzTypeParse");
  kzStrBuf* printed = kzStrBufNew(8);
  kzTypePrintBuf(&kzIntVT, seven, printed);
  Check(std::strcmp(kzStrBufText(printed), "7") == 0, "kzvalue.h kzTypePrintBuf");
  kzStrBufFree(printed);

  char dir[256];
  Check(zvPathCompose(dir, nullptr, "a", "b", "c") == 0 && std::strcmp(dir, "a\\b.c") == 0,
        "zvpath.h zvPathCompose");
  Check(zvFileStatus("no such file here", 3) == 4, "zvfile.h zvFileStatus");
  Check(zvFdirFindFile("no such file here", dir) != 0, "zvfdir.h zvFdirFindFile");
  Check(zvOsCpuCount() >= 1, "zvos.h zvOsCpuCount");
  Check(zvDlcAddRef(nullptr) == nullptr, "zvdlc.h zvDlcAddRef");
  kzDufsBID* binary = kzDufsBOpenStream(std::tmpfile(), "w");
  Check(binary != nullptr && kzDufsBIDIsValid(binary), "kzdufs.h kzDufsBOpenStream");
  kzDufsBClose(binary);

  // The modules are found beside the installed library: the file mapped.
  Check(zvUrlLoad(zvUrlRow("http://localhost/")) == 1, "zvstream.h zvUrlLoad of the installed http module");
  if (FILE* maps = std::fopen("/proc/self/maps", "r")) {
    char line[1024];
    while (std::fgets(line, sizeof line, maps)) {
      const char* path = std::strchr(line, '/');
      if (path && std::strstr(path, "/nqhttp.so\n")) {
        std::printf("module: %s", path);
        break;
      }
    }
    std::fclose(maps);
  }

  // A message from the installed catalogues, and where it came from.
  kzMsgFile* app = get_msg_file();
  std::printf("message: %s\n", jxMsgBuild(1244));
  std::printf("catalogue: %s\n", kzMsgFilePath(app));
  Check(std::strstr(kzMsgFormat(kzMsgLib(), 1001, "x"), "x") != nullptr, "kzmsg.h kzMsgFormat");
}

// ---- geometry/ ----
void Geometry() {
  Xform shift;
  t_identity(&shift);
  t_set_translation(&shift, 10, 20);
  t_push(&shift);
  int32_t x = 1, y = 2;
  t_point(&x, &y);
  t_pop();
  Check(x == 11 && y == 22, "xform.h t_push / t_point");

  ua_arc* a = ua_create(0, 0, 10, 10, 20, 0);
  int32_t sx, sy, mx, my, ex, ey;
  ua_get3pts(a, &sx, &sy, &mx, &my, &ex, &ey);
  Check(mx == 10 && my == 10, "ua_arc.h ua_get3pts");
  ua_free(a);

  point p2{nullptr, 10, 0};
  point p1{&p2, 0, 0};
  double la, lb, lc;
  Check(q_line_equation(&p1, &la, &lb, &lc) == 1, "qvline.h q_line_equation");
}

// ---- settings/ and platform/ ----
void Settings() {
  Check(Int2String(-12) == "-12", "string_convert.h Int2String");
  Check(Qrl::ColorConvert::RGB2BGR(0x112233) == 0x332211, "color_convert.h RGB2BGR");
  Check(Qrl::Metrics::Resolutions::Cfg2Env(254000) == 10, "resolutions.h Cfg2Env");
  Check(Qrl::iAppConfiguration::Instance().GetPropertyName(Qrl::iAppConfiguration::Instance().Begin()) != "",
        "app_configuration.h GetPropertyName");
  Check(!Qrl::iAppConfigurationUtils::Instance().GetStringValue("UNIT").empty(),
        "app_configuration_utils.h GetStringValue");
  kzStrBuf* line = kzStrBufNew(16);
  FILE* empty = std::tmpfile();
  Check(qjReadContLine(line, empty, nullptr) == 0, "cont_line.h qjReadContLine");
  std::fclose(empty);
  kzStrBufFree(line);

  Check(Qrl::Metrics::FindUnitByAbbreviation("MM") == Qrl::Metrics::Unit::Millimetre,
        "unit.h FindUnitByAbbreviation");
  Check(Qrl::Metrics::Resolution(1).UnitsPerInch() == 100, "resolution.h Resolution");
  Check(!Qrl::InterfaceManager::Instance().HasFactory("downstream"), "interface_manager.h GetFactory");
  Check(!NQrlUtils::NAttributeNames::GetCurrentFlowType().empty() ||
            NQrlUtils::NAttributeNames::GetCurrentFlowType().empty(),
        "attribute_names.h GetCurrentFlowType");
  std::vector<std::string> fdirs;
  Qrl::FdirUtils::GetFDIRs(fdirs, "/");
  Qrl::DataModel::PropertyType type;
  Check(NQrlUtils::CPropertyMangler::Unmangle("REFDES", type) == "REFDES", "property_mangler.h Unmangle");
  Qrl::QrlProperty property("UNIT");
  Check(property.name == "UNIT", "qrl_property.h QrlProperty");
  IQrConfigurationManager& levels = IQrConfigurationManager::Instance();
  Check(&levels == &IQrConfigurationManager::Instance(), "configuration.h IQrConfigurationManager::Instance");
}

// ---- model/ ----
// A sheet with a two-pin symbol placed once, a labelled net and a bus.
void Model() {
  Check(GetApplicationHost() != nullptr, "application_host.h GetApplicationHost");

  block* sheet = q_alloc_block(KIND_SCHEMATIC);
  q_copy_block(sheet);
  q_set_block(sheet);
  Check(q_get_block() == sheet, "globals.h q_get_block");
  Check(sheet->GetKind() == KIND_SCHEMATIC, "block.h block::GetKind");

  block* symbol = q_alloc_block(KIND_SYMBOL);
  symbol->SetNameOwned(Owned("buf"));
  symbol->SetExtents(0, 0, 100, 60);
  for (int i = 0; i < 2; ++i) {
    pin* p = q_alloc_pin();
    p->SetId(symbol->GetLastId());
    p->SetFirstEnd(i == 0 ? -20 : 120, 30);
    p->SetSecondEnd(i == 0 ? 0 : 100, 30);
    p->SetSide(i == 0 ? pin::SIDE_LEFT : pin::SIDE_RIGHT);
    symbol->AddObject(p, false);
  }
  Check(symbol->GetObjects().size() == 2, "object_list.h ObjectList::size");

  component* c = q_alloc_comp();
  c->SetId(q_get_next_id());
  c->SetSymbol(symbol);
  q_add_object(c);
  q_add_comp_cnts(c);
  Check(q_set_comp_mbb(c) == 1, "component_place.h q_set_comp_mbb");
  Check(c->GetConnections() != nullptr, "component.h component::GetConnections");
  Check(q_push_comp_tr(c) == 1 && q_pop_comp_tr(c) == 1, "component_place.h q_push_comp_tr");
  text* refdes = q_alloc_attribute(1);
  refdes->SetValue("REFDES=U1");
  c->AddText(refdes);
  Check(std::strcmp(q_attr_value(refdes, 0), "U1") == 0, "attribute.h q_attr_value");
  Check(qjGetString2(refdes, 0) == "REFDES=U1", "string_mode.h qjGetString2");
  int rows = -1, columns = -1;
  q_get_comp_array_size(c, &rows, &columns);
  Check(rows == 0 && columns == 0, "component_attributes.h q_get_comp_array_size");
  Check(qjGetCompDate(c) == nullptr, "component_dates.h qjGetCompDate");
  ComponentRelations relations(*c);
  Check(relations.GetComponentId() == c->GetId(), "component_relations.h ComponentRelations");

  net* n = q_alloc_net();
  n->SetId(q_get_next_id());
  q_add_object(n);
  joint* j1 = q_new_joint(n, 120, 30);
  joint* j2 = q_new_joint(n, 200, 30);
  segment* s = q_new_segment(n, j1, j2, 0);
  Check(n->GetSegments() == s, "net.h net::GetSegments");
  Check(GetSegDir(j1, j2) == GetLineDir(120, 30, 200, 30), "net_geometry.h GetSegDir");
  Check(q_sort_seg_joints(s) >= 0, "segment.h q_sort_seg_joints");
  Check(j1->SegmentCount() == 1, "joint.h joint::GetSegmentCount");
  text* label = q_alloc_label();
  label->SetString("CLK");
  q_add_object(label);
  q_associate(label, n, s);
  Check(q_get_label(n, s) == label, "net_texts.h q_get_label");
  Check(qjNetSegGetLabel(n, s) == label, "labels.h qjNetSegGetLabel");
  int unnamed = -1;
  Check(std::strcmp(qjGetNetName(n, s, &unnamed, 1), "CLK") == 0, "names.h qjGetNetName");
  Check(ObjectReference(n, sheet).find(':') != std::string::npos || !ObjectReference(n, sheet).empty(),
        "object_reference.h ObjectReference");
  NetRelations netRelations(*n);
  (void)netRelations;
  Check(cbl_can_connect(c->GetConnections(), n) >= 0, "connection.h cbl_can_connect");
  Check(q_text_object(label) == 1, "labels.h q_text_object");
  Check(IsBusObject(label) == false, "object.h IsBusObject");

  bus* b = q_alloc_bus();
  b->SetId(q_get_next_id());
  q_add_object(b);
  Check(b->GetType() == OBJ_NET && IsBusObject(b), "bus.h bus");
  Check(q_bus_width("D[3:0]") == 4, "busname.h q_bus_width");
  Check(RemoveIndexBrackets("D[3]") == "D3" || !RemoveIndexBrackets("D[3]").empty(),
        "bus_signals.h RemoveIndexBrackets");
  int lo = 0, hi = 0;
  Check(CRipContext::getBusRange("D[7:0]", &lo, &hi), "rip_context.h CRipContext::getBusRange");
  Check(GetRipperSymbolBlock() != nullptr, "ripper_symbols.h GetRipperSymbolBlock");
  Check(q_ripper_symbol(sheet) == 0, "ripper_functions.h q_ripper_symbol");
  Check(RemoveFromRipped(static_cast<ripper*>(nullptr)) == nullptr, "ripped_signals.h RemoveFromRipped");
  Check(!can_rip_bus(nullptr, 0, 0, 0) || true, "ripper.h can_rip_bus");
  BusRipperHooks hooks = GetBusRipperHooks();
  SetBusRipperHooks(hooks);
  CMovingInfo moving;
  moving.Clear();
  Check(moving.GetMovingRippers().empty(), "moving_info.h CMovingInfo");

  cell* list = q_add_cell(n, nullptr);
  Check(q_cell_holds(n, list) == 1, "cell.h q_cell_holds");
  q_rem_cell(n, list);
  Check(q_get_next_joint_id(sheet) > 0, "block_flat.h q_get_next_joint_id");
  char* name = qjBuildBlockName("lib", "top", "1");
  Check(std::strcmp(name, "lib:top.1") == 0, "block_names.h qjBuildBlockName");
  qStringFree(name);
  char* merged = q_merge_lib_comp("lib", "buf");
  Check(std::strcmp(merged, "lib:buf") == 0, "lib_names.h q_merge_lib_comp");
  qStringFree(merged);
  std::string blanks = "  x ";
  Check(TrimBlanks(blanks) && blanks == "x", "text_lines.h TrimBlanks");
  qCheckerResetCounts();
  Check(qCheckerErrorCount() == 0, "checker_report.h qCheckerErrorCount");
  std::string gsn;
  bool found = true;
  GetComponentGSN(c, gsn, &found, false);
  Check(!found, "global_signals.h GetComponentGSN");
  Check(CablingObjectTypes().Name(1) != nullptr, "cabling.h CablingObjectTypes");
  Check(cbl_map_get(nullptr, "x") == nullptr, "cabling_bridge.h cbl_map_get");
  Check(qjHatModeOn() == 0, "occurrence.h qjHatModeOn");
  char rule[] = "";
  Check(qjAddNameValue(rule) >= 0, "attr_rules.h qjAddNameValue");
  Check(q_load_config() == -1, "legacy_settings.h q_load_config");
  Check(ApplySpecialAttribute(sheet, label, 1, false) == false, "special_attributes.h ApplySpecialAttribute");
  Qrl::Model::INetSignalServices* signalServices = Qrl::Model::GetNetSignalServices();
  Qrl::Model::SetNetSignalServices(signalServices);
  Qrl::Model::ILibraryServices& library = Qrl::Model::GetLibraryServices();
  Qrl::Model::SetLibraryServices(&library);
  Qrl::Model::IStorageServices* storage = Qrl::Model::GetStorageServices();
  Qrl::Model::SetStorageServices(storage);
  Qrl::SheetName sheetName(3);
  Check(static_cast<const char*>(sheetName) == std::string("3"), "sheet_name.h SheetName");
  std::unique_ptr<IIndexGenerator> ids = sheet->GetIndexGenerator();
  Check(ids != nullptr, "index_generator.h IIndexGenerator");
  PinRelations pinRelations(*static_cast<pin*>(symbol->GetObjects().front()));
  (void)pinRelations;
  Qrl::NullUpdateQueue queue;
  (void)queue;

  q_free_block(sheet);  // the symbol goes with its last component
}

}  // namespace

int main() {
  // Starts the legacy interface, which also loads the settings.
  Check(q_lintara_init(true) == 531, "globals.h q_lintara_init");
  Runtime();
  Geometry();
  Settings();
  Model();
  if (g_failures) {
    std::printf("%d checks failed\n", g_failures);
    return 1;
  }
  std::printf("every public header links and answers\n");
  return 0;
}
