// The language table and the binding of its texts to the toolkit's labels.
#include "languages.h"

#include "debug_log.h"

#include <FL/Fl_File_Chooser.H>
#include <FL/fl_ask.H>
#include <clocale>

InterfaceStrings interface_strings;

namespace {

// One built-in language. The Western texts are single Latin-1 bytes and the Japanese and
// Chinese texts UTF-8, exactly as the toolkit is to receive them; a hex escape is closed
// by splitting the literal, so "\xE9" "e" stays two bytes. The texts are in the slots'
// order, and the slots point at them for the rest of the run.
struct LanguageEntry {
    const char* code;
    const char* locale_name;           // the name the Windows runtime knows
    const char* platform_locale_name;  // tried when the platform rejects locale_name
    InterfaceStrings texts;
};

// The same in every language: the filter menu's all-files entry, its custom-filter entry
// and its caption.
const char* const all_files_entry = "*";
const char* const custom_filter_entry = " ";
const char* const filter_caption = " ";

const LanguageEntry language_table[] = {
    {"de", "german", "de_DE.UTF-8",
     {"Dateien, die wohl verschl\xFC" "sselte Container sind:\n\n",
      "Suche, bitte warten...", "@C1@bFertig", "Ja", "Nein", "OK", "Abbrechen",
      "schlie\xDF" "en", "Speichern",
      all_files_entry, custom_filter_entry, filter_caption,
      "Favoriten", "hinzuf\xFC" "gen", "Verwalten", "Vorschau", "Computer", "Neuer Ordner",
      "Ordner", "Ordner"}},
    {"en", "american", "en_US.UTF-8",
     {"Files that are probably encrypted containers:\n\n",
      "Searching please wait...", "@C1@bFinished", "Yes", "No", "OK", "Cancel", "Close",
      "Save",
      all_files_entry, custom_filter_entry, filter_caption,
      "Favorites", "Add", "Manage", "Preview", "My Computer", "Create New Folder",
      "Select Folder To Search", "Folder"}},
    {"fr", "french", "fr_FR.UTF-8",
     {"Fichiers qui semblent \xEA" "tre des conteneurs chiffr\xE9" "s :\n\n",
      "Recherche en cours, patientez svp...", "@C1@bRecherche Termin\xE9" "e", "Oui", "Non",
      "OK", "Annuler", "Fermer", "Enregistrer",
      all_files_entry, custom_filter_entry, filter_caption,
      "Favoris", "Ajouter", "G\xE9" "rer", "Aper\xE7" "u", "Poste de Travail",
      "Nouveau Dossier", "Dossier", "Dossier"}},
    {"es", "spanish", "es_ES.UTF-8",
     {"Archivos que probablemente son contenedores cifrados:\n\n",
      "Buscando, por favor espere...", "@C1@bTerminado", "S\xED", "No", "Ok", "Cancelar",
      "Cerrar", "Guardar",
      all_files_entry, custom_filter_entry, filter_caption,
      "Favoritos", "Agregar", "Administrar", "Previsualizar", "Mi Computadora",
      "Nueva Carpeta", "Carpeta", "Carpeta"}},
    {"it", "italian", "it_IT.UTF-8",
     {"File che sono probabilmente contenitori cifrati:\n\n",
      "Ricerca in corso, attendere...", "@C1@bTerminato", "S\xEC", "No", "OK", "Annulla",
      "Chiudi", "Salva",
      all_files_entry, custom_filter_entry, filter_caption,
      "Preferiti", "Aggiungi", "Gestisci", "Anteprima", "Risorse del Computer",
      "Nuova Cartella", "Cartella", "Cartella"}},
    {"in", "indonesian", "id_ID.UTF-8",
     {"Berkas yang kemungkinan besar wadah terenkripsi:\n\n",
      "Sedang mencari, mohon tunggu", "@C1@bSelesai", "Ya", "Tidak", "OK", "Batal", "Tutup",
      "Simpan",
      all_files_entry, custom_filter_entry, filter_caption,
      "Favorites", "Tambah", "Kontrol", "Lihat", "Komputer saya", "Folder baru", "Folder",
      "Folder"}},
    {"pt", "portuguese", "pt_BR.UTF-8",
     {"Arquivos que parecem cont\xEAineres criptografados:\n\n",
      "Pesquisando por favor aguarde...", "@C1@bTerminado", "Sim", "N\xE3" "o", "OK",
      "Cancelar", "Fechar", "Salvar",
      all_files_entry, custom_filter_entry, filter_caption,
      "Favoritos", "Adicionar", "Gerir", "Visualizar", "Meu Computador", "Nova Pasta", "Pasta",
      "Pasta"}},
    {"jp", "japanese", "ja_JP.UTF-8",
     {"暗号化されたコンテナと思われるファイルの一覧:\n\n",
      "捜待ちなさい...", "@C1@b終了する", "はい", "いいえ", "OK", "キャンセル", "終結",
      "を除けば",
      all_files_entry, custom_filter_entry, filter_caption,
      "本命", " ", "経営する", "予告編", "マイコンピュータ", "ニューフォルダ", "", ""}},
    {"cn", "chinese", "zh_CN.UTF-8",
     {"可能是加密容器的文件列表:\n\n",
      "正在搜索, 请等待...", "@C1@b已完成", "是", "否", "确定", "取消", "关闭", "保存",
      all_files_entry, custom_filter_entry, filter_caption,
      "收藏", "添加", "管理", "预览", "我的电脑", "新文件夹", "", ""}},
};

}  // namespace

void apply_language(const std::string& code, const std::string& build_mode)
{
    // Every code is compared; the codes differ, so at most one entry matches.
    for (const LanguageEntry& entry : language_table) {
        if (code != entry.code)
            continue;
        // The outcome does not matter: a rejected name leaves the locale as it was, and
        // nothing the program writes to a file depends on the locale.
        if (!std::setlocale(LC_ALL, entry.locale_name))
            std::setlocale(LC_ALL, entry.platform_locale_name);
        interface_strings = entry.texts;
        if (is_debug_mode(build_mode))
            fl_alert("%s", std::setlocale(LC_ALL, nullptr));
    }
}

void bind_dialog_labels()
{
    fl_cancel = interface_strings.label_cancel;
    fl_close = interface_strings.label_close;
    fl_no = interface_strings.label_no;
    fl_ok = interface_strings.label_ok;
    fl_yes = interface_strings.label_yes;
}

void bind_chooser_labels(const char* file_name_caption)
{
    Fl_File_Chooser::add_favorites_label = interface_strings.label_add_favorites;
    // The toolkit's chooser hangs or crashes building its filter menu from an empty
    // all-files entry, so with no language that entry keeps the toolkit's own text.
    if (*interface_strings.label_all_files != '\0')
        Fl_File_Chooser::all_files_label = interface_strings.label_all_files;
    Fl_File_Chooser::custom_filter_label = interface_strings.label_custom_filter;
    Fl_File_Chooser::favorites_label = interface_strings.label_favorites;
    Fl_File_Chooser::filename_label = file_name_caption;
    Fl_File_Chooser::filesystems_label = interface_strings.label_filesystems;
    Fl_File_Chooser::manage_favorites_label = interface_strings.label_manage_favorites;
    Fl_File_Chooser::new_directory_label = interface_strings.label_new_directory;
    Fl_File_Chooser::new_directory_tooltip = interface_strings.label_new_directory;
    Fl_File_Chooser::preview_label = interface_strings.label_preview;
    Fl_File_Chooser::save_label = interface_strings.label_save;
    Fl_File_Chooser::show_label = interface_strings.label_show;
}
