/*
 * Builds the tray menu and its indicator, and turns menu clicks into calls on the app. Each item's
 * "activate" signal reaches on_tray_menu_event through a small binding that holds the app and the
 * item's id. The icon travels from memory to a PNG in a temporary folder, where the indicator
 * finds it by name. The shared TrayParts record the widgets and that folder, which
 * remove_tray_files later uses to delete the file.
 */
#include "shell/gtk/tray.h"

#include <glib/gstdio.h>

#include "shell/gtk/test_probe.h"

namespace orvane_desktop {

namespace {

// Keeps the id as a bare pointer, so it must outlive the menu item; the callers here pass string
// literals.
struct MenuBinding {
    ShellApp* app;
    const char* id;
};

// The closure's destroy callback deletes the binding when the handler is disconnected, which
// includes the item's destruction.
GtkWidget* add_item(ShellApp& app, GtkWidget* item, const char* id) {
    auto* binding = new MenuBinding{&app, id};
    g_signal_connect_data(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                              auto* b = static_cast<MenuBinding*>(data);
                              on_tray_menu_event(*b->app, b->id);
                          }),
                          binding, +[](gpointer data, GClosure*) { delete static_cast<MenuBinding*>(data); },
                          GConnectFlags(0));
    return item;
}

GdkPixbuf* icon_pixbuf(const RgbaImage& image) {
    // g_bytes_new copies the pixels and the pixbuf holds its own reference to them, so the result
    // does not depend on the image's lifetime. Rows are tightly packed RGBA, hence the stride of
    // width * 4.
    GBytes* bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                                  image.height, image.width * 4);
    g_bytes_unref(bytes);
    return pixbuf;
}

}  // namespace

Status build_tray(ShellApp& app) {
    auto* tray = new TrayParts;
    // A check item flips its own mark before "activate" reaches the handler.
    tray->show = add_item(app, gtk_menu_item_new_with_label("Show Orvane"), "show");
    tray->ontop = add_item(app, gtk_check_menu_item_new_with_label("Always on top"), "ontop");
    // A new check item is already unmarked, so this changes nothing and emits no "activate".
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(tray->ontop), FALSE);
    tray->quit = add_item(app, gtk_menu_item_new_with_label("Quit Orvane"), "quit");
    tray->menu = gtk_menu_new();
    for (GtkWidget* item : {tray->show, tray->ontop, tray->quit})
        gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu), item);
    gtk_widget_show_all(tray->menu);
    // Stored before the first step that can fail, so the menu items stay reachable through the app
    // even when the icon part returns an error.
    app.set_tray(tray);

    const auto& icon = app.context().default_window_icon;
    if (!icon) return Fail("no default window icon");
    GdkPixbuf* pixbuf = icon_pixbuf(*icon);
    gtk_window_set_default_icon(pixbuf);

    // The indicator shows an icon file: write the image into a private folder of our own.
    GError* error = nullptr;
    gchar* dir = g_dir_make_tmp("orvane-desktop-XXXXXX", &error);
    if (!dir) {
        std::string message = error ? error->message : "cannot create the tray icon folder";
        g_clear_error(&error);
        g_object_unref(pixbuf);
        return Fail(message);
    }
    // Recorded before the image is saved, so remove_tray_files can still find the folder if saving
    // fails.
    tray->icon_dir = dir;
    g_free(dir);
    const std::string file = tray->icon_dir + "/orvane-tray.png";
    const gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        std::string message = error ? error->message : "cannot write the tray icon";
        g_clear_error(&error);
        return Fail(message);
    }

    // "orvane-tray" is the icon's name, looked up in icon_dir; it must match the PNG's file name
    // without its extension.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    tray->indicator = app_indicator_new_with_path(app.context().config.identifier.c_str(), "orvane-tray",
                                                  APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                  tray->icon_dir.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!tray->indicator) return Fail("could not create the tray icon");
    // The indicator protocol has no tooltip; its title is what hosts show instead.
    app_indicator_set_title(tray->indicator, "Orvane");
    app_indicator_set_menu(tray->indicator, GTK_MENU(tray->menu));
    // A new indicator starts passive, which hosts do not show; it becomes active only after its
    // title and menu are set.
    app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
    return {};
}

void on_tray_menu_event(ShellApp& app, std::string_view id) {
    if (id == "ontop") {
        if (!app.main_window()) return;
        const TrayParts* tray = app.tray();
        // Reads the mark as it stands after the click rather than toggling it, so the window
        // follows the menu.
        const bool on = tray && tray->ontop && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(tray->ontop));
        app.set_main_keep_above(on);
        ORVANE_PROBE(probe_emit({{"event", "always-on-top"}, {"on", on}}));
    } else if (id == "show") {
        app.present_main();
    } else if (id == "quit") {
        g_application_quit(G_APPLICATION(app.gtk_app()));
    }
}

void remove_tray_files(ShellApp& app) {
    TrayParts* tray = app.tray();
    if (!tray || tray->icon_dir.empty()) return;
    // The file goes first because g_rmdir removes only an empty folder.
    g_remove((tray->icon_dir + "/orvane-tray.png").c_str());
    g_rmdir(tray->icon_dir.c_str());
}

}  // namespace orvane_desktop
