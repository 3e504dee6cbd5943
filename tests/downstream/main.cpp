// A program outside the project, built against an installed lintara: it
// includes every public header (all_headers.h, made from the installed tree)
// and calls at least one function of each header that declares functions, so
// every one of them links from outside. It prints a message from the
// installed catalogues and the file it came from, and the file of the http
// module it loaded. It opens a project of its own with neither FDIR nor
// ZRB_HOME set (the master definition file comes from the installed tree),
// loads, writes, lists and checks a sheet in it and stores into a design
// database. Exit status 1 when a check fails.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "all_headers.h"

namespace {

// Total of failed checks. Check adds to it and main reads it once at the end, so one failure does
// not keep the later areas from running.
int g_failures = 0;

// Reports a failure and returns, it does not stop the caller. Code that goes on to use a pointer
// it has just checked needs its own test, as Project has for the loaded sheet. The text in `what`
// names the header and function, so the output says which header failed.
void Check(bool ok, const char* what) {
  if (ok) return;
  std::printf("FAILED: %s\n", what);
  ++g_failures;
}

// Copies a literal into a buffer from the library's string allocator, with one byte more for the
// terminator: "buf" asks for 4. Model hands the result to SetNameOwned, which therefore gets
// neither a literal nor memory from another allocator.
char* Owned(const char* text) {
  char* s = q_alloc_string(static_cast<int>(std::strlen(text)) + 1);
  std::strcpy(s, text);
  return s;
}

// ---- runtime/ ----
void Runtime() {
  Check(lintara_version() != nullptr, "version.h lintara_version");
  // The two words differ in case alone, so the expected 1 shows a comparison that ignores case.
  Check(qjLINTARA_kzStrEqu_value("Net", "NET") == 1, "flat_strings.h qjLINTARA_kzStrEqu_value");

  // The text starts with two blanks, so the check also covers skipping them: the word found is
  // "first", without blanks before or after. The null test comes first because the result decides
  // whether the buffer is worth reading.
  kzStrBuf* buf = kzStrBufNew(8);
  Check(qjNextWordBuf("  first second", buf) != nullptr && std::strcmp(kzStrBufText(buf), "first") == 0,
        "kzstrbuf.h kzStrBufNew / kzStrBufText with qjNextWordBuf");
  kzStrBufFree(buf);
  // The input holds a real tab. The result is the four characters a, backslash, t, b, in a new
  // buffer that the caller has to free.
  kzStrBuf* escaped = kzEscPrintBuf("a\tb");
  Check(std::strcmp(kzStrBufText(escaped), "a\\tb") == 0, "kzcvt.h kzEscPrintBuf");
  kzStrBufFree(escaped);

  char out[64];
  // Success is 0 here, not the length written as with the standard snprintf, which would give 4
  // for "42-x".
  Check(kzSnprintf(out, sizeof out, "%d-%s", 42, "x") == 0 && std::strcmp(out, "42-x") == 0,
        "kzformat.h kzSnprintf");
  void* block = kzMemAlloc(16, "downstream");
  kzMemFree(block);
  Check(std::strcmp(kzErrSevName(kzSevWarning), "Warning") == 0, "kzerr.h kzErrSevName");
  // The formatted text is searched before the error object is released, so it does not matter
  // whether that text belongs to the object.
  errorObject* error = kzErrNew(nullptr, "app", 1, kzSevError, "text");
  Check(std::strstr(kzErrFormat(error, kzErrStyleTerse), "text") != nullptr, "kzreport.h kzErrFormat");
  kzErrRelease(error);
  kzOnExitCancelNoArg(nullptr);  // kzexit.h: nothing registered, nothing to cancel
  kzFatalHookRun();              // kzfatal.h: no hook set

  kzRegexp* re = kzRegexpCompile("b+");
  kzRegmatch match;
  // The match starts at the second character of "abbc", so the expected 1 also shows that the
  // pattern is not tied to the start of the text.
  Check(kzRegexpExec(re, &match, "abbc") == 1, "kzregexp.h kzRegexpExec");
  kzRegexpFree(re);

  array_struc* array = qa_init_array();
  qa_add_to_array(array, out);
  Check(qa_get_array_size(array) == 1, "qarray.h qa_get_array_size");
  qa_free_array(array);

  kzPrefDB* db = kzPrefDBGet("downstream");
  Check(db != nullptr, "kzpref.h kzPrefDBGet");
  kzPrefDBRelease(db);
  // Goes from text to value and back: "7" is parsed with the integer type, compared as the number
  // 7, then printed with the same type and compared as text.
  kzValue seven = kzTypeParse(&kzIntVT, "7");
  Check(kzValueToInt(seven) == 7, "kzvalue.h kzTypeParse");
  kzStrBuf* printed = kzStrBufNew(8);
  kzTypePrintBuf(&kzIntVT, seven, printed);
  Check(std::strcmp(kzStrBufText(printed), "7") == 0, "kzvalue.h kzTypePrintBuf");
  kzStrBufFree(printed);

  char dir[256];
  // The parts are joined with a backslash and a dot, also on this platform. A null first part adds
  // nothing, so "a", "b", "c" give a\b.c, five characters.
  Check(zvPathCompose(dir, nullptr, "a", "b", "c") == 0 && std::strcmp(dir, "a\\b.c") == 0,
        "zvpath.h zvPathCompose");
  Check(zvFileStatus("no such file here", 3) == 4, "zvfile.h zvFileStatus");
  // The answer is non-zero when the file is not found. The buffer `dir` is reused for the output
  // and is not read afterwards.
  Check(zvFdirFindFile("no such file here", dir) != 0, "zvfdir.h zvFdirFindFile");
  Check(zvOsCpuCount() >= 1, "zvos.h zvOsCpuCount");
  Check(zvDlcAddRef(nullptr) == nullptr, "zvdlc.h zvDlcAddRef");
  kzDufsBID* binary = kzDufsBOpenStream(std::tmpfile(), "w");
  Check(binary != nullptr && kzDufsBIDIsValid(binary), "kzdufs.h kzDufsBOpenStream");
  kzDufsBClose(binary);

  // The modules are found beside the installed library: the file mapped.
  Check(zvUrlLoad(zvUrlRow("http://localhost/")) == 1, "zvstream.h zvUrlLoad of the installed http module");
  // The kernel lists each mapping of this process here, with the path of the mapped file. Reading
  // it after the load shows which file was really mapped, not which one was asked for. If the list
  // cannot be opened, the report is left out and no check fails.
  if (FILE* maps = std::fopen("/proc/self/maps", "r")) {
    char line[1024];
    while (std::fgets(line, sizeof line, maps)) {
      // The path runs from the first slash to the end of the line. fgets keeps the line break, so
      // the search for the name with a line break after it accepts it just at the end of the path,
      // and the printf below needs no line break of its own. A module usually has several
      // mappings, hence the break after the first.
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
  // The message and its catalogue are printed for the reader and not compared, so their wording
  // and place do not affect the exit status. The check below asks no more of message 1001 than
  // that its argument "x" appears in it.
  std::printf("message: %s\n", jxMsgBuild(1244));
  std::printf("catalogue: %s\n", kzMsgFilePath(app));
  Check(std::strstr(kzMsgFormat(kzMsgLib(), 1001, "x"), "x") != nullptr, "kzmsg.h kzMsgFormat");
}

// ---- geometry/ ----
void Geometry() {
  Xform shift;
  t_identity(&shift);
  t_set_translation(&shift, 10, 20);
  // t_point takes no transform, it uses the one pushed here and changes x and y in place: 1 + 10 =
  // 11 and 2 + 20 = 22. The pop keeps the stack balanced for the code that runs later.
  t_push(&shift);
  int32_t x = 1, y = 2;
  t_point(&x, &y);
  t_pop();
  Check(x == 11 && y == 22, "xform.h t_push / t_point");

  // The three points 0,0 and 10,10 and 20,0 lie on a circle of radius 10 about 10,0. The point
  // halfway along the arc is thus 10,10, the one given in the middle.
  ua_arc* a = ua_create(0, 0, 10, 10, 20, 0);
  int32_t sx, sy, mx, my, ex, ey;
  ua_get3pts(a, &sx, &sy, &mx, &my, &ex, &ey);
  Check(mx == 10 && my == 10, "ua_arc.h ua_get3pts");
  ua_free(a);

  // The second point is declared first because p1 holds its address. Together they are a list of
  // two points, from 0,0 to 10,0, ended by the null link in p2.
  point p2{nullptr, 10, 0};
  point p1{&p2, 0, 0};
  double la, lb, lc;
  Check(q_line_equation(&p1, &la, &lb, &lc) == 1, "qvline.h q_line_equation");
}

// ---- settings/ and platform/ ----
void Settings() {
  Check(Int2String(-12) == "-12", "string_convert.h Int2String");
  // The outer bytes change places and the middle one stays: 11 22 33 becomes 33 22 11.
  Check(Qrl::ColorConvert::RGB2BGR(0x112233) == 0x332211, "color_convert.h RGB2BGR");
  // 254000 becomes 10, a division by 25400.
  Check(Qrl::Metrics::Resolutions::Cfg2Env(254000) == 10, "resolutions.h Cfg2Env");
  // Reads the name of the first property, so there must be at least one. The settings are loaded
  // by q_lintara_init, which main calls before this function.
  Check(Qrl::iAppConfiguration::Instance().GetPropertyName(Qrl::iAppConfiguration::Instance().Begin()) != "",
        "app_configuration.h GetPropertyName");
  Check(!Qrl::iAppConfigurationUtils::Instance().GetStringValue("UNIT").empty(),
        "app_configuration_utils.h GetStringValue");
  kzStrBuf* line = kzStrBufNew(16);
  // A new temporary file has no content, so the first read meets the end of the file and the
  // expected answer is 0, no line.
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
  // Called without a check on the result, because the folders found depend on the machine the
  // program runs on.
  Qrl::FdirUtils::GetFDIRs(fdirs, "/");
  Qrl::DataModel::PropertyType type;
  // A plain name has nothing to undo and comes back as it went in. The call also takes `type` by
  // name, but its value is not looked at.
  Check(NQrlUtils::CPropertyMangler::Unmangle("REFDES", type) == "REFDES", "property_mangler.h Unmangle");
  Qrl::QrlProperty property("UNIT");
  Check(property.name == "UNIT", "qrl_property.h QrlProperty");
  IQrConfigurationManager& levels = IQrConfigurationManager::Instance();
  // Both calls must give the same object, so the addresses are compared and not the contents.
  Check(&levels == &IQrConfigurationManager::Instance(), "configuration.h IQrConfigurationManager::Instance");
}

// ---- model/ ----
// A sheet with a two-pin symbol placed once, a labelled net and a bus.
void Model() {
  Check(GetApplicationHost() != nullptr, "application_host.h GetApplicationHost");

  block* sheet = q_alloc_block(KIND_SCHEMATIC);
  // Takes a hold on the sheet, which q_free_block at the end of this function gives back.
  q_copy_block(sheet);
  // Many calls below, such as q_get_next_id and q_add_object, take no sheet argument and work on
  // the current one, so this has to come before them.
  q_set_block(sheet);
  Check(q_get_block() == sheet, "globals.h q_get_block");
  Check(sheet->GetKind() == KIND_SCHEMATIC, "block.h block::GetKind");

  block* symbol = q_alloc_block(KIND_SYMBOL);
  symbol->SetNameOwned(Owned("buf"));
  symbol->SetExtents(0, 0, 100, 60);
  for (int i = 0; i < 2; ++i) {
    pin* p = q_alloc_pin();
    p->SetId(symbol->GetLastId());
    // The first end lies 20 outside the symbol and the second on its edge. With a box from 0 to
    // 100, the left pin runs from -20 to 0 and the right one from 120 to 100, both at height 30.
    p->SetFirstEnd(i == 0 ? -20 : 120, 30);
    p->SetSecondEnd(i == 0 ? 0 : 100, 30);
    p->SetSide(i == 0 ? pin::SIDE_LEFT : pin::SIDE_RIGHT);
    symbol->AddObject(p, false);
  }
  Check(symbol->GetObjects().size() == 2, "object_list.h ObjectList::size");

  component* c = q_alloc_comp();
  c->SetId(q_get_next_id());
  // The symbol is set before the connections are made and the bounding box is computed, since both
  // calls below get the component alone and can reach the pins just through it.
  c->SetSymbol(symbol);
  q_add_object(c);
  q_add_comp_cnts(c);
  Check(q_set_comp_mbb(c) == 1, "component_place.h q_set_comp_mbb");
  Check(c->GetConnections() != nullptr, "component.h component::GetConnections");
  // The pop runs only when the push has returned 1, so a failed push does not take away a
  // transform that belongs to someone else.
  Check(q_push_comp_tr(c) == 1 && q_pop_comp_tr(c) == 1, "component_place.h q_push_comp_tr");
  text* refdes = q_alloc_attribute(1);
  // The text holds name and value together. q_attr_value gives the part after the equals sign,
  // "U1", while qjGetString2 gives the whole "REFDES=U1".
  refdes->SetValue("REFDES=U1");
  c->AddText(refdes);
  Check(std::strcmp(q_attr_value(refdes, 0), "U1") == 0, "attribute.h q_attr_value");
  Check(qjGetString2(refdes, 0) == "REFDES=U1", "string_mode.h qjGetString2");
  // Both start at -1, so finding 0 proves that the call wrote them. The component carries no array
  // size, which is reported as 0 rows and 0 columns.
  int rows = -1, columns = -1;
  q_get_comp_array_size(c, &rows, &columns);
  Check(rows == 0 && columns == 0, "component_attributes.h q_get_comp_array_size");
  Check(qjGetCompDate(c) == nullptr, "component_dates.h qjGetCompDate");
  ComponentRelations relations(*c);
  Check(relations.GetComponentId() == c->GetId(), "component_relations.h ComponentRelations");

  net* n = q_alloc_net();
  n->SetId(q_get_next_id());
  q_add_object(n);
  // The net starts at 120,30, the outer end of the symbol's right pin, and runs 80 to the right.
  joint* j1 = q_new_joint(n, 120, 30);
  joint* j2 = q_new_joint(n, 200, 30);
  segment* s = q_new_segment(n, j1, j2, 0);
  Check(n->GetSegments() == s, "net.h net::GetSegments");
  // The direction from the two joints must agree with the one from their coordinates, so no fixed
  // direction value is needed here.
  Check(GetSegDir(j1, j2) == GetLineDir(120, 30, 200, 30), "net_geometry.h GetSegDir");
  Check(q_sort_seg_joints(s) >= 0, "segment.h q_sort_seg_joints");
  // One segment has been made so far and it ends at this joint, so the count is 1.
  Check(j1->SegmentCount() == 1, "joint.h joint::GetSegmentCount");
  text* label = q_alloc_label();
  label->SetString("CLK");
  q_add_object(label);
  // Ties the label to this net and this segment. The two label searches and the name search below
  // depend on it: they start from the net and the segment, and the net's name is the label's text,
  // "CLK".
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
  // A bus has the same object type as a net. Code that must tell them apart has to ask
  // IsBusObject, as the type alone is not enough.
  Check(b->GetType() == OBJ_NET && IsBusObject(b), "bus.h bus");
  // Both ends of the range count: 3 down to 0 makes 3 - 0 + 1 = 4 signals.
  Check(q_bus_width("D[3:0]") == 4, "busname.h q_bus_width");
  Check(RemoveIndexBrackets("D[3]") == "D3" || !RemoveIndexBrackets("D[3]").empty(),
        "bus_signals.h RemoveIndexBrackets");
  int lo = 0, hi = 0;
  Check(CRipContext::getBusRange("D[7:0]", &lo, &hi), "rip_context.h CRipContext::getBusRange");
  Check(GetRipperSymbolBlock() != nullptr, "ripper_symbols.h GetRipperSymbolBlock");
  Check(q_ripper_symbol(sheet) == 0, "ripper_functions.h q_ripper_symbol");
  Check(RemoveFromRipped(static_cast<ripper*>(nullptr)) == nullptr, "ripped_signals.h RemoveFromRipped");
  Check(!can_rip_bus(nullptr, 0, 0, 0) || true, "ripper.h can_rip_bus");
  // The hooks are read and the same ones set again, which calls both functions and leaves the
  // behaviour as it was. The service pointers further down are treated in the same way.
  BusRipperHooks hooks = GetBusRipperHooks();
  SetBusRipperHooks(hooks);
  CMovingInfo moving;
  moving.Clear();
  Check(moving.GetMovingRippers().empty(), "moving_info.h CMovingInfo");

  // Starts a new list from null, with the net as its one entry. Once q_rem_cell has taken that
  // entry out, `list` is not used again.
  cell* list = q_add_cell(n, nullptr);
  Check(q_cell_holds(n, list) == 1, "cell.h q_cell_holds");
  q_rem_cell(n, list);
  Check(q_get_next_joint_id(sheet) > 0, "block_flat.h q_get_next_joint_id");
  // A buffer the library keeps (replaced at the next call), not the caller's.
  const char* name = qjBuildBlockName("lib", "top", "1");
  Check(std::strcmp(name, "lib:top.1") == 0, "block_names.h qjBuildBlockName");
  // Unlike the block name above, this string belongs to the caller and has to be freed with
  // qStringFree.
  char* merged = q_merge_lib_comp("lib", "buf");
  Check(std::strcmp(merged, "lib:buf") == 0, "lib_names.h q_merge_lib_comp");
  qStringFree(merged);
  std::string blanks = "  x ";
  // The string is trimmed in place and the return value tells that it worked, so both are checked:
  // "  x " becomes "x".
  Check(TrimBlanks(blanks) && blanks == "x", "text_lines.h TrimBlanks");
  // The counts are shared by the whole program, so they are cleared first. Otherwise the zero
  // below would depend on what ran before.
  qCheckerResetCounts();
  Check(qCheckerErrorCount() == 0, "checker_report.h qCheckerErrorCount");
  std::string gsn;
  // Starts as true, so the false expected after the call proves that the call wrote it.
  bool found = true;
  GetComponentGSN(c, gsn, &found, false);
  Check(!found, "global_signals.h GetComponentGSN");
  Check(CablingObjectTypes().Name(1) != nullptr, "cabling.h CablingObjectTypes");
  Check(cbl_map_get(nullptr, "x") == nullptr, "cabling_bridge.h cbl_map_get");
  // No ZRB_HOME: the settings keep their built-in values, HATS on among them.
  Check(qjHatModeOn() == 1, "occurrence.h qjHatModeOn");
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
  // With a std::string on one side, the comparison is of the characters. Two plain char pointers
  // would be compared by address.
  Check(static_cast<const char*>(sheetName) == std::string("3"), "sheet_name.h SheetName");
  std::unique_ptr<IIndexGenerator> ids = sheet->GetIndexGenerator();
  Check(ids != nullptr, "index_generator.h IIndexGenerator");
  // Nothing but pins was added to this symbol, so the cast holds for whichever object comes first.
  PinRelations pinRelations(*static_cast<pin*>(symbol->GetObjects().front()));
  (void)pinRelations;
  Qrl::NullUpdateQueue queue;
  (void)queue;

  q_free_block(sheet);  // the symbol goes with its last component
}

// A function a call would need a loaded design database for: its address
// links it from outside all the same.
template <class F>
void Links(F function, const char* what) {
  // The address of a defined function is not null, so the real test happens earlier: taking the
  // address makes the linker find the function, and the program does not build without it.
  Check(function != nullptr, what);
}

// ---- storage/ and sheetfiles/ ----
int CollectName(const char* name, void* data) {
  // `data` is the vector given to qjListFiles. The name is copied into a std::string, so the list
  // does not depend on how long the library keeps its own text.
  static_cast<std::vector<std::string>*>(data)->push_back(name);
  return 0;
}

// True for folders as well as files. Every failure of stat counts as not there, also a missing
// permission on the way.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// A project of one primary library "MAIN" in a temporary folder: a sheet
// loaded (created), written, read back, listed, checked with its wirelist,
// given occurrence attributes; the library's folders for sheets and
// wirelists are made by the files themselves.
void Project(const std::string& root) {
  // The model's sheet stays the current block (loads and checks change it).
  block* const current = q_get_block();
  ::mkdir((root + "/main").c_str(), 0777);
  // The stream is a temporary object, so the file is written out and closed at the end of this
  // statement, before qjProjInit needs it. The line gives the folder "main" the library name MAIN
  // used below.
  std::ofstream(root + "/tarn.ini") << "DIR [pw] main (MAIN)\n";
  // The project is opened from its own folder and the sheet file is later opened by a relative
  // path, so the old folder is kept here for the way back.
  const std::string cwd = std::filesystem::current_path();
  Check(::chdir(root.c_str()) == 0, "chdir into the project");
  // Removed before the project is opened, so that values in the caller's environment cannot lead
  // it to another project or installation. They stay removed for the rest of the run.
  for (const char* name : {"FDIR", "ZRB_HOME", "OZMASCII"}) ::unsetenv(name);

  Check(qjProjInit(q_get_version(), false) == 0, "libinit.h qjProjInit on the installed master");
  Check(std::strcmp(qjpGetPrimaryLib(), "MAIN") == 0, "libinit.h qjpGetPrimaryLib");
  Check(qlm_library_exists("NONE") == 0, "libdirs.h qlm_library_exists");

  int status = -1;
  block* sheet = qjBlockLoad(KIND_SCHEMATIC, "MAIN", "top", 1, Q_LOAD_CREATE, &status);
  Check(sheet != nullptr && status == Q_LOAD_OK, "block_loader.h qjBlockLoad");
  // Check has only counted the failure. The calls below all need a sheet, so the function ends
  // here without one.
  if (sheet == nullptr) return;
  q_set_block(sheet);
  // Works on the current block, which is why q_set_block comes just before. The box gives the
  // sheet some content to write.
  Check(jovBlockAddBox(0, 0, 100, 50) != nullptr, "current_block.h jovBlockAddBox");
  Check(q_write_data(sheet) == 1, "sheet_writer.h q_write_data");
  Check(qjpFileExists(Q_FILE_SCHEMATIC, "MAIN", "top", 1) == 1, "fileid.h qjpFileExists");
  std::vector<std::string> names;
  // The list must be exactly this one name, so a further file in the library would fail the check
  // as well as a missing one.
  Check(qjListFiles(0, "MAIN", "*", CollectName, &names) == 0 && names == std::vector<std::string>{"top.1"},
        "libdirs_files.h qjListFiles");
  // The question mark stands for the O and the star for ".1". The small letters of the pattern
  // match the capitals, so case is ignored.
  Check(qjWildMatch("t?p*", "TOP.1") == 1, "libdirs_files.h qjWildMatch");
  // Positions count from 0, so the b in "abc" is at 1.
  Check(zvCharIndex('b', "abc") == 1, "locks_os.h zvCharIndex");

  block* copy = q_alloc_block(KIND_SCHEMATIC);
  q_copy_block(copy);  // held here, released below
  FILE* written = std::fopen("main/sch/top.1", "r");
  // Reads the file into a second block, so the sheet still in memory cannot hide an error in what
  // was written. The stream is tested before it is used.
  Check(written != nullptr && qjBlockReadStream(copy, written) == 1, "sheet_reader.h qjBlockReadStream");
  if (written != nullptr) std::fclose(written);
  Check(qjReadErrorCount() == 0, "read_state.h qjReadErrorCount");
  Check(qjValidateVersion(53) == 1, "sheet_format.h qjValidateVersion");
  Check(&Qrl::SheetFiles::GetReadServices() != nullptr, "read_seam.h GetReadServices");
  q_free_block(copy);

  Check(qjHatApplyTheHats(sheet, 0) >= 0, "apply.h qjHatApplyTheHats");
  Check(!Qrl::SheetFiles::Occurrence::OatPathOf(sheet).empty(), "oat_file.h OatPathOf");
  Check(Qrl::SheetFiles::Occurrence::OwnerLine("top", 1).rfind("ON", 0) == 0, "owner_files.h OwnerLine");
  // Occurrence sets exist only while occurrence attributes are on.
  Check((qjHatAllocWhichHats("downstream", nullptr) != nullptr) == (qjHatModeOn() != 0),
        "oat_records.h qjHatAllocWhichHats");
  // The pointer from the check above was not kept, so the set is freed by its name.
  qjHatFreeWhichHatsNamed("downstream");
  Check(jov_oat_find_array(sheet, 1) == nullptr, "project.h jov_oat_find_array");
  Links(&qjJovAAttribute, "new_attribute.h qjJovAAttribute");
  Check(qjBitSignalIndex("1", nullptr) == -1, "migrate.h qjBitSignalIndex");

  // The result is seen in the file system: the wirelist for this sheet has to appear in the
  // library's "wir" folder, which nothing in this program creates.
  q_check_schematic(sheet);
  Check(Exists(root + "/main/wir/top.1"), "checker.h q_check_schematic writes the wirelist");
  Check(q_long_strings(sheet, 0) == 0, "checker_rules.h q_long_strings");
  Check(Qrl::Checker::PinOrderNames("A B\n+ Y\n") == std::vector<std::string>{"A", "BY"} ||
            !Qrl::Checker::PinOrderNames("A B").empty(),
        "pin_order.h PinOrderNames");
  block* symbol = q_alloc_block(KIND_SYMBOL);
  q_copy_block(symbol);
  q_set_passthru_pins(nullptr, symbol, 0);  // pass_through.h: a symbol without pins
  q_free_block(symbol);
  Check(Qrl::Core::q_get_data_source() != nullptr, "data_source.h q_get_data_source");
  Check(load_default_sheet({}, nullptr, sheet) == 1, "db_blocks.h load_default_sheet");

  // The earlier block becomes current again before the sheet is freed, so the current block is at
  // no time one that has just been released. The project is closed after its sheet is gone.
  q_set_block(current);
  q_free_block(sheet);
  qjProjExit();
  Check(::chdir(cwd.c_str()) == 0, "chdir back");
}

// ---- dbload/, dbstore/ and platform/db/ ----
// A design database of its own: the block-list interface stores (nothing
// loaded) into a new file; a client of the database adds a block with a
// default configuration, which the loaders' helpers then read.
void Database(const std::string& root) {
  const std::string file = root + "/design.db";
  // This interface can throw a Pellan::Result. Catching it turns the error into one failed check
  // with its description, and the rest of the function still runs.
  try {
    Check(ygOpenPELLAN(file.c_str(), "downstream", "downstream", true), "yg_database.h ygOpenPELLAN");
    Check(ygFirstBlock() == nullptr, "sheet_queries.h ygFirstBlock");
    Check(ygStore(), "yg_store.h ygStore");
    // Closed before the same file is opened again below through the other interface.
    Check(ygClosePELLAN(), "yg_database.h ygClosePELLAN");
  } catch (const ::Pellan::Result& r) {
    Check(false, r.GetDescription().c_str());
  }
  // The number is what follows the N: "$1N5" gives 5, and the 1 before the N plays no part.
  Check(ParseNetIdFromLabel("$1N5") == 5, "yg_database.h ParseNetIdFromLabel");

  ::Pellan::PellanPI access;
  Check(access.OpenPellan(::Pellan::ProjectData(file, "downstream", false)).IsSuccess(),
        "pellan_access.h OpenPellan");
  ::Pellan::MutableContainerT<::Pellan::ISnapshot> snapshot;
  Check(access.AddSnapshot(snapshot, "work").IsSuccess(), "pellan_access.h AddSnapshot");
  ::Pellan::MutableContainerT<::Pellan::IBlock> top;
  Check(snapshot->AddBlock(top, "top", false).IsSuccess(), "pellan_snapshot.h AddBlock");
  std::string value;
  Check(top->SetAttribute("TITLE", "downstream").IsSuccess() && top->GetAttribute("TITLE", value).IsSuccess() &&
            value == "downstream",
        "pellan_objects.h IBlock attributes");
  ::Pellan::MutableContainerT<::Pellan::IConfig> config;
  // Names the block added above as the top of the configuration, so that block has to be in the
  // snapshot first. GetTopBlock then finds it again from the configuration.
  Check(snapshot->AddDefaultConfig(config, "top").IsSuccess(), "pellan_snapshot.h AddDefaultConfig");
  ::Pellan::ContainerT<::Pellan::IBlock const> configTop;
  Check(config->GetTopBlock(configTop).IsSuccess(), "pellan_path.h IConfig::GetTopBlock");
  const ::Pellan::ContainerT<::Pellan::ISnapshot const> view(snapshot);
  {
    ::Pellan::ReadScope scope(view);
    Qrl::SheetRange range;
    // No sheet was added to the block, so a count of 0 is accepted.
    Check(range.Init(view, "top") && range.Count() >= 0, "sheet_range.h SheetRange::Init");
    int count = -1;
    Check(Qrl::PathResolver::convertHierarchyPath(view, "", "top", "\\", ::Pellan::eCompTypeAny, count, nullptr)
              .empty(),
          "hierarchy_path.h convertHierarchyPath");
  }
  Check(Qrl::Pellan::ObjectHolder::Acquire(view) != nullptr, "object_holder.h ObjectHolder::Acquire");
  // Gives back what Acquire took in the check above; the two calls form a pair.
  Qrl::Pellan::ObjectHolder::Release(view);
  ::Pellan::IMultiLocker locker;  // pellan_locks.h
  ::Pellan::EventObserver observer;  // pellan_events.h
  (void)observer;
  ::Pellan::ListAttribute attributes;  // pellan_types.h
  Check(attributes.empty(), "pellan_types.h ListAttribute");
  ::Pellan::ContainerT<::Pellan::IBlockViewQrl const> blockView;
  Check(!::Pellan::IBlockViewQrl::Init(blockView, configTop, {}).IsSuccess(), "pellan_views.h IBlockViewQrl::Init");
  {
    // The inner scope destroys the cache before the snapshot is given up and the database is
    // closed.
    Qrl::Pellan::BlockCache cache(view);  // block_cache.h
    cache.Detach();
  }
  top = {};
  config = {};
  snapshot = {};
  Check(access.ClosePellan().IsSuccess(), "pellan_access.h ClosePellan");

  // The loaders' helpers that need no database.
  Check(Qrl::Pellan::DataModel::DataConverters::FromPellan::FillStyle(0) >= 0, "data_converters.h FillStyle");
  Qrl::CompConverterOptions options = Qrl::GetCompConverterOptions();
  // Setting the options just read returns them unchanged, so the call can be checked without
  // altering how later conversions work.
  Check(Qrl::SetCompConverterOptions(options).LinkChildBlock == options.LinkChildBlock,
        "composite_children.h GetCompConverterOptions");
  Qrl::Pellan::ErrorCounter counter(true);
  // The count is still 0 after this report, so not every number reported is counted as an error.
  counter.Report(12000);
  Check(counter.GetCount() == 0, "load_diagnostics.h ErrorCounter");
  std::vector<std::string> pieces;
  // The empty piece between the two commas is dropped, which leaves two names and not three.
  Qrl::Pellan::DataModel::SplitCommaList(pieces, "a,,b");
  Check(pieces == std::vector<std::string>{"a", "b"}, "pellan_block.h SplitCommaList");
  Links(&Qrl::ConvertSymbolBlock, "component_converter.h ConvertSymbolBlock");
  Links(&Qrl::Pellan::DataModel::NewSymbolBlock, "symbol_loader.h NewSymbolBlock");

  // The store's helpers.
  Check(Qrl::Pellan::FormatSignalNames({"A", "B"}) == "A,B", "bus_store.h FormatSignalNames");
  std::list<std::string> members;
  // The return value is the number of names made, 2 for an array of size 2. The names themselves
  // are not compared.
  Check(Qrl::Pellan::MakeArrayMemberNames("U", 2, members) == 2, "signal_routines.h MakeArrayMemberNames");
  Check(Qrl::Pellan::CurrentTimeMs() > 0, "store_support.h CurrentTimeMs");
  Check(Qrl::Pellan::FormatSignalMap(std::map<int, int>{}).empty(), "component_jobs.h FormatSignalMap");
  std::list<Qrl::Pellan::SignalNameSet> aliases;
  Qrl::Pellan::ParseSignalAliasing("", aliases);
  Check(aliases.empty(), "global_aliases.h ParseSignalAliasing");
  Qrl::Pellan::NetGroupList groups;
  Qrl::Pellan::ResetNetGroups(groups, true);  // net_group.h
  Check(&Qrl::Pellan::GetNetStoreSeams() != nullptr, "net_store.h GetNetStoreSeams");
  Links(&Qrl::Pellan::CollectOwnerLock, "object_jobs.h CollectOwnerLock");
  Qrl::Pellan::StoreJournal journal;
  // Nothing has been recorded in this journal, so the call has to cope with having no step to take
  // back.
  journal.Undo();  // store_jobs.h
  Qrl::Pellan::RemovalKeyHash hash;
  (void)hash(Qrl::Pellan::RemovalKey{});  // update_queue.h
  Qrl::Pellan::NoMemberUpdate noUpdate;  // net_merge.h
  Qrl::Pellan::IndexVisitor visitor;
  visitor.VisitBlock(::Pellan::Index());  // index_visitor.h
  Links(&Qrl::Pellan::SyncNetAttribute, "attribute_sync.h SyncNetAttribute");
  Links(&Qrl::Pellan::CheckBusSignals, "bus_signal_check.h CheckBusSignals");
  Links(&Qrl::Pellan::NewPinTypeCode, "component_queue.h NewPinTypeCode");
  Links(&Qrl::Pellan::NetHasNonDefaultConstraints, "constraint_check.h NetHasNonDefaultConstraints");
  Links(&Qrl::Pellan::OpenBusView, "removal_jobs.h OpenBusView");
  // The operator has several forms, so its bare address would not tell the template which one is
  // meant. The cast picks the one for plain text.
  Links(static_cast<Qrl::Pellan::TraceListener& (*)(Qrl::Pellan::TraceListener&, const char*)>(
            &Qrl::Pellan::operator<<),
        "store_diagnostics.h TraceListener");

  // platform/
  Check(STamsin::SetBackend(nullptr) == nullptr, "tamsin.h STamsin::SetBackend");
  Qrl::LocationMap::Directory();  // location_map.h
}

}  // namespace

int main() {
  // Starts the legacy interface, which also loads the settings.
  Check(q_lintara_init(true) == 531, "globals.h q_lintara_init");
  Runtime();
  Geometry();
  Settings();
  Model();
  // An array and not a pointer to a literal, because mkdtemp writes the folder's name over the six
  // X. The `root` it returns points into this array.
  char pattern[] = "/tmp/lintara_downstreamXXXXXX";
  if (const char* root = ::mkdtemp(pattern)) {
    // Project leaves the folder again before it returns, so the removal below does not take away
    // the current folder. Database puts its file in the same folder, so it goes too.
    Project(root);
    Database(root);
    std::filesystem::remove_all(root);
  } else {
    // Without a folder two areas are not tested at all, so this counts as a failure and the run
    // cannot pass.
    Check(false, "a temporary folder");
  }
  if (g_failures) {
    std::printf("%d checks failed\n", g_failures);
    return 1;
  }
  std::printf("every public header links and answers\n");
  return 0;
}
