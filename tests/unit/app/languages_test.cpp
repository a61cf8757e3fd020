// SPDX-License-Identifier: MIT
// The nine built-in languages: every text a person meets, and the locale each one sets.
#include "languages.h"
#include "temp_tree.h"

#include <FL/Fl_File_Chooser.H>
#include <FL/fl_ask.H>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace {

// The expected texts, written here as readable UTF-8. The Western languages store their
// accented letters as single Latin-1 bytes, so their rows are converted before comparing.
struct LanguageRow {
    const char* code;
    bool latin1;
    const char* windows_locale;
    const char* platform_locale;
    const char* notice;
    const char* searching;
    const char* finished;
    const char* yes;
    const char* no;
    const char* ok;
    const char* cancel;
    const char* close;
    const char* save;
    const char* favorites;
    const char* add_favorites;
    const char* manage_favorites;
    const char* preview;
    const char* filesystems;
    const char* new_directory;
    const char* chooser_title;
    const char* folder;
};

const LanguageRow language_rows[] = {
    {"de", true, "german", "de_DE.UTF-8",
     "Dateien, die wohl verschlüsselte Container sind:\n\n", "Suche, bitte warten...", "@C1@bFertig", "Ja", "Nein", "OK",
     "Abbrechen", "schließen", "Speichern", "Favoriten", "hinzufügen", "Verwalten", "Vorschau",
     "Computer", "Neuer Ordner", "Ordner", "Ordner"},
    {"en", true, "american", "en_US.UTF-8",
     "Files that are probably encrypted containers:\n\n", "Searching please wait...", "@C1@bFinished", "Yes", "No", "OK",
     "Cancel", "Close", "Save", "Favorites", "Add", "Manage", "Preview", "My Computer",
     "Create New Folder", "Select Folder To Search", "Folder"},
    {"fr", true, "french", "fr_FR.UTF-8",
     "Fichiers qui semblent être des conteneurs chiffrés :\n\n", "Recherche en cours, patientez svp...",
     "@C1@bRecherche Terminée", "Oui", "Non", "OK", "Annuler", "Fermer", "Enregistrer",
     "Favoris", "Ajouter", "Gérer", "Aperçu", "Poste de Travail", "Nouveau Dossier", "Dossier",
     "Dossier"},
    {"es", true, "spanish", "es_ES.UTF-8",
     "Archivos que probablemente son contenedores cifrados:\n\n", "Buscando, por favor espere...", "@C1@bTerminado", "Sí", "No",
     "Ok", "Cancelar", "Cerrar", "Guardar", "Favoritos", "Agregar", "Administrar",
     "Previsualizar", "Mi Computadora", "Nueva Carpeta", "Carpeta", "Carpeta"},
    {"it", true, "italian", "it_IT.UTF-8",
     "File che sono probabilmente contenitori cifrati:\n\n", "Ricerca in corso, attendere...", "@C1@bTerminato", "Sì", "No",
     "OK", "Annulla", "Chiudi", "Salva", "Preferiti", "Aggiungi", "Gestisci", "Anteprima",
     "Risorse del Computer", "Nuova Cartella", "Cartella", "Cartella"},
    {"in", true, "indonesian", "id_ID.UTF-8",
     "Berkas yang kemungkinan besar wadah terenkripsi:\n\n", "Sedang mencari, mohon tunggu", "@C1@bSelesai", "Ya", "Tidak",
     "OK", "Batal", "Tutup", "Simpan", "Favorites", "Tambah", "Kontrol", "Lihat",
     "Komputer saya", "Folder baru", "Folder", "Folder"},
    {"pt", true, "portuguese", "pt_BR.UTF-8",
     "Arquivos que parecem contêineres criptografados:\n\n", "Pesquisando por favor aguarde...", "@C1@bTerminado", "Sim",
     "Não", "OK", "Cancelar", "Fechar", "Salvar", "Favoritos", "Adicionar", "Gerir",
     "Visualizar", "Meu Computador", "Nova Pasta", "Pasta", "Pasta"},
    {"jp", false, "japanese", "ja_JP.UTF-8",
     "暗号化されたコンテナと思われるファイルの一覧:\n\n", "捜待ちなさい...", "@C1@b終了する", "はい", "いいえ", "OK",
     "キャンセル", "終結", "を除けば", "本命", " ", "経営する", "予告編", "マイコンピュータ",
     "ニューフォルダ", "", ""},
    {"cn", false, "chinese", "zh_CN.UTF-8",
     "可能是加密容器的文件列表:\n\n", "正在搜索, 请等待...", "@C1@b已完成", "是", "否", "确定", "取消",
     "关闭", "保存", "收藏", "添加", "管理", "预览", "我的电脑", "新文件夹", "", ""},
};

// UTF-8 text of letters up to U+00FF as Latin-1 bytes.
std::string latin1(const std::string& utf8)
{
    std::string bytes;
    for (std::size_t at = 0; at < utf8.size(); ++at) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        if (lead < 0x80) {
            bytes += utf8[at];
        } else {
            const auto next = static_cast<unsigned char>(utf8[++at]);
            bytes += static_cast<char>(((lead & 0x03) << 6) | (next & 0x3F));
        }
    }
    return bytes;
}

std::string current_locale()
{
    return std::setlocale(LC_ALL, nullptr);
}

// The name the locale reports once `name` is set, or an empty text when the platform
// rejects the name; the locale in force is left as it was.
std::string locale_reported_for(const char* name)
{
    const std::string before = current_locale();
    const char* set = std::setlocale(LC_ALL, name);
    const std::string reported = set ? set : "";
    std::setlocale(LC_ALL, before.c_str());
    return reported;
}

void PrintTo(const LanguageRow& row, std::ostream* out) { *out << row.code; }

class LanguageTest : public TempTree, public ::testing::WithParamInterface<LanguageRow> {
protected:
    void SetUp() override
    {
        TempTree::SetUp();
        interface_strings = InterfaceStrings{};
        std::setlocale(LC_ALL, "C");
    }
    void TearDown() override
    {
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
        TempTree::TearDown();
    }

    // The row's text as the program stores it.
    std::string stored(const char* utf8) const
    {
        return GetParam().latin1 ? latin1(utf8) : std::string(utf8);
    }
};

// What a person meets: the window's texts, the list's lines, and the labels of the
// toolkit's dialogs and of both file choosers.
TEST_P(LanguageTest, GivesEveryTextOfTheLanguage)
{
    const LanguageRow& row = GetParam();
    const char* const toolkit_existing_file_label = Fl_File_Chooser::existing_file_label;
    apply_language(row.code, "release");
    const InterfaceStrings& slots = interface_strings;

    EXPECT_EQ(slots.text_notice, stored(row.notice));
    EXPECT_EQ(slots.label_save, stored(row.save));
    EXPECT_EQ(slots.text_searching, stored(row.searching));
    EXPECT_EQ(slots.text_finished, stored(row.finished));
    EXPECT_EQ(slots.text_chooser_title, stored(row.chooser_title));

    bind_dialog_labels();
    EXPECT_EQ(fl_yes, stored(row.yes));
    EXPECT_EQ(fl_no, stored(row.no));
    EXPECT_EQ(fl_ok, stored(row.ok));
    EXPECT_EQ(fl_cancel, stored(row.cancel));
    EXPECT_EQ(fl_close, stored(row.close));

    // The folder chooser, then the report chooser: only the file-name caption differs.
    const struct {
        const char* caption_slot;
        const char* caption;
    } choosers[] = {{slots.label_folder, row.folder}, {slots.label_save, row.save}};
    for (const auto& chooser : choosers) {
        bind_chooser_labels(chooser.caption_slot);
        EXPECT_EQ(Fl_File_Chooser::filename_label, stored(chooser.caption));
        EXPECT_EQ(Fl_File_Chooser::all_files_label, std::string("*"));
        EXPECT_EQ(Fl_File_Chooser::custom_filter_label, std::string(" "));
        EXPECT_EQ(Fl_File_Chooser::show_label, std::string(" "));
        EXPECT_EQ(Fl_File_Chooser::favorites_label, stored(row.favorites));
        EXPECT_EQ(Fl_File_Chooser::add_favorites_label, stored(row.add_favorites));
        EXPECT_EQ(Fl_File_Chooser::manage_favorites_label, stored(row.manage_favorites));
        EXPECT_EQ(Fl_File_Chooser::filesystems_label, stored(row.filesystems));
        EXPECT_EQ(Fl_File_Chooser::new_directory_label, stored(row.new_directory));
        EXPECT_EQ(Fl_File_Chooser::new_directory_tooltip, stored(row.new_directory));
        EXPECT_EQ(Fl_File_Chooser::preview_label, stored(row.preview));
        EXPECT_EQ(Fl_File_Chooser::save_label, stored(row.save));
        EXPECT_EQ(Fl_File_Chooser::existing_file_label, toolkit_existing_file_label);
    }
}

// The names the Windows runtime knows are unknown here, so the language's platform name is
// set when this system has that locale, and nothing changes when it has none. The locale is
// built for the test into a private folder (LOCPATH), as CI has none installed; its data
// may be any, only its name matters. The C library remembers a name it failed to find in a
// folder, so the run without the locale looks in another, empty folder.
TEST_P(LanguageTest, SetsThePlatformLocaleWhenTheWindowsNameIsUnknown)
{
    const LanguageRow& row = GetParam();
    make_folder("none");
    setenv("LOCPATH", path("none").c_str(), 1);
    apply_language(row.code, "release");
    EXPECT_EQ(current_locale(), "C") << "without the locale installed";

    make_folder("built");
    const std::string command = "localedef -i C -f UTF-8 '" +
                                path("built/" + std::string(row.platform_locale)) +
                                "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command << " (the locales package is needed)";
    setenv("LOCPATH", path("built").c_str(), 1);
    ASSERT_EQ(locale_reported_for(row.platform_locale), row.platform_locale);
    ASSERT_EQ(locale_reported_for(row.windows_locale), "") << "known here: " << row.windows_locale;
    apply_language(row.code, "release");
    EXPECT_EQ(current_locale(), row.platform_locale);
}

INSTANTIATE_TEST_SUITE_P(AllLanguages, LanguageTest, ::testing::ValuesIn(language_rows),
                         [](const auto& info) { return std::string(info.param.code); });

TEST(UnknownLanguage, LeavesEverySlotEmptyAndTheLocaleUntouched)
{
    interface_strings = InterfaceStrings{};
    std::setlocale(LC_ALL, "C.UTF-8");
    const std::string before = current_locale();
    // Near misses of real codes: case, length, the ISO codes the table does not use.
    for (const char* code : {"", "PT", "pt ", "p", "ja", "zh", "id", "xx"}) {
        apply_language(code, "debug");  // no alert either: this would need a display
        EXPECT_EQ(current_locale(), before) << code;
    }
    const InterfaceStrings& slots = interface_strings;
    for (const char* slot :
         {slots.text_notice, slots.text_searching, slots.text_finished, slots.label_yes,
          slots.label_no, slots.label_ok, slots.label_cancel, slots.label_close,
          slots.label_save, slots.label_all_files, slots.label_custom_filter,
          slots.label_show, slots.label_favorites, slots.label_add_favorites,
          slots.label_manage_favorites, slots.label_preview, slots.label_filesystems,
          slots.label_new_directory, slots.text_chooser_title, slots.label_folder})
        EXPECT_STREQ(slot, "");

    // The toolkit's chooser cannot live with an empty all-files entry: its own stays.
    const char* const toolkit_all_files = Fl_File_Chooser::all_files_label;
    bind_chooser_labels(slots.label_folder);
    EXPECT_EQ(Fl_File_Chooser::all_files_label, toolkit_all_files);
    std::setlocale(LC_ALL, "C");
}

}  // namespace
