import type { ComponentType } from 'react';
import type { PageKey } from '../router/route-table';
import type { AddAction } from '../shell/rules';

export type { AddAction };

// The places where the feature areas plug into the application. web/app
// never imports an area: each area's index.ts receives an `AppRegistry` at
// start-up, before the first render, and fills the slots it owns. Once the
// first window renders the registry is sealed, so hooks read from it run in
// the same order on every render.

/** A page of the route outlet; it receives the props its route resolves. */
export type PageComponent = ComponentType<any>;

/** A count shown beside a link or tile: a number, a dot for muted activity, or nothing. */
export type BadgeValue = number | 'dot' | null;

/** Counts of the sidebar, the rail and the tab bar, each provided by the area that owns the data. */
export interface BadgeHooks {
  /** Issues assigned to the current member in the selected workspace's projects. */
  myWork?: () => BadgeValue;
  /** Unread notifications of a workspace (sidebar inbox, rail tile, narrow inbox tab). */
  workspaceNotifications?: (workspaceId: string | undefined) => BadgeValue;
  /** Open issues of a project. */
  projectIssues?: (projectId: string) => BadgeValue;
  /** Unread messages of a project. */
  projectMessages?: (projectId: string) => BadgeValue;
}

/** A sidebar that replaces the shell's own on the paths it matches. */
export interface SidebarOverride {
  matches(path: string): boolean;
  component: ComponentType;
}

/** A dialog opened by an add action; it owns its own form and closes itself. */
export type AddActionDialog = ComponentType<{ open: boolean; onOpenChange(open: boolean): void }>;

/** Where a provider-level effect of the main window mounts. */
export type WindowEffectPlacement =
  /** Beside the query client, directly inside the translations provider. */
  | 'outer'
  /** Inside the query client, before the session provider. */
  | 'query';

export interface QuickOpenItem {
  id: string;
  kind: 'nav' | 'issue' | 'doc' | 'channel' | 'dm' | 'workspace' | 'message';
  label: string;
  hint?: string;
  href?: string;
  action?: () => void;
}

/** Items an area adds to quick open; a hook, called while the dialog is open. */
export interface QuickOpenSource {
  id: string;
  /** Lower numbers come first in the unranked list. */
  order: number;
  useItems(): readonly QuickOpenItem[];
}

/** Share-link kinds whose in-app place an area knows better than a table lookup. */
export type ShareKind = 'issue' | 'message' | 'document' | 'channel' | 'view' | 'sprint' | 'project' | 'workspace' | 'call';

/** Resolves a shared item to an in-app path, nothing when unavailable; rejects on a temporary failure. */
export type ShareTargetResolver = (target: { kind: ShareKind; id: string } & Record<string, unknown>) => Promise<string | null>;

export interface CallWindowProps {
  channelId: string;
  expectedCallId?: string;
}

export interface DocsCanvasProps {
  path: string;
  /**
   * Pages other than the documents page name the canvas's own project and
   * repository, the identity it must still have, and what happens when the
   * editor closes or the canvas moves away.
   */
  projectId?: string;
  repositoryId?: string;
  expectedIdentityId?: string;
  onClose?(): void;
  onRelocated?(path: string): void;
}

/** The documents page's composer of a new canvas in a folder ("" for the top level). */
export interface DocsCanvasComposerProps {
  projectId: string;
  repositoryId: string;
  folder: string;
  onCreated(path: string): void;
  onClose(): void;
}

/** The chat's realtime subscription of the current project: a hook, called on every render of the shell's realtime effects. */
export type ChatRealtimeHook = (projectId: string | null) => void;

/** What an area hands to the composition root. */
export interface AppArea {
  readonly name: string;
  register(app: AppRegistry): void;
}

export interface AppRegistry {
  /** The route outlet's page for a route (`myWork` is the fallback of every unknown path). */
  page(key: PageKey, component: PageComponent): void;
  /** The project settings page's extra sections, in registration order. */
  projectSettingsSection(id: string, component: ComponentType): void;
  /** The agent drawer beside the main column. */
  drawer(component: ComponentType): void;
  sidebarOverride(id: string, override: SidebarOverride): void;
  /** Sections of the project sidebar, below the projects. */
  sidebarSection(id: string, component: ComponentType): void;
  badges(hooks: BadgeHooks): void;
  /** A dialog behind one of the shell's add actions. */
  addAction(action: AddAction, dialog: AddActionDialog): void;
  /** Controls closing the page header's toolbar, in registration order (the agent launcher). */
  headerAction(id: string, component: ComponentType): void;
  /** Buttons of the narrow layout's top bar (the agent drawer button). */
  narrowHeaderButton(id: string, component: ComponentType): void;
  /** Effects mounted for as long as the shell is shown; render nothing. */
  effect(id: string, component: ComponentType): void;
  /** The chat's realtime subscription, run by the shell's realtime effects after the notification channel. */
  chatRealtime(hook: ChatRealtimeHook): void;
  /** Full-width strips at the top of the shell's main column, above the page header (desktop notifications' opt-in). */
  shellFrame(id: string, component: ComponentType): void;
  /** Shown in the main window beside the sign-in gate, whatever the session (the update banner). */
  mainWindowBanner(id: string, component: ComponentType): void;
  /** Provider-level effects of the main window; render nothing. */
  windowEffect(id: string, placement: WindowEffectPlacement, component: ComponentType): void;
  /** Runs once per page load, before the first render (after the desktop hooks). */
  beforeFirstRender(id: string, run: () => void): void;
  quickOpenSource(source: QuickOpenSource): void;
  shareTarget(kind: ShareKind, resolve: ShareTargetResolver): void;
  /** The documents page's view of a ".canvas" file. */
  docsCanvasView(component: ComponentType<DocsCanvasProps>): void;
  /** The documents page's new-canvas composer; without it the page offers no new canvas. */
  docsCanvasComposer(component: ComponentType<DocsCanvasComposerProps>): void;
  callWindowContent(component: ComponentType<CallWindowProps>): void;
  meetingPromptContent(component: ComponentType): void;
}

interface Named<T> {
  id: string;
  value: T;
}

/** Everything the areas registered, read by the shell and the windows. */
export interface Extensions {
  pages: Partial<Record<PageKey, PageComponent>>;
  projectSettingsSections: Named<ComponentType>[];
  drawer: ComponentType | null;
  sidebarOverrides: Named<SidebarOverride>[];
  sidebarSections: Named<ComponentType>[];
  badges: BadgeHooks;
  addActions: Partial<Record<AddAction, AddActionDialog>>;
  headerActions: Named<ComponentType>[];
  narrowHeaderButtons: Named<ComponentType>[];
  effects: Named<ComponentType>[];
  chatRealtime: ChatRealtimeHook | null;
  shellFrame: Named<ComponentType>[];
  mainWindowBanners: Named<ComponentType>[];
  windowEffects: Record<WindowEffectPlacement, Named<ComponentType>[]>;
  beforeFirstRender: Named<() => void>[];
  quickOpenSources: QuickOpenSource[];
  shareTargets: Partial<Record<ShareKind, ShareTargetResolver>>;
  docsCanvasView: ComponentType<DocsCanvasProps> | null;
  docsCanvasComposer: ComponentType<DocsCanvasComposerProps> | null;
  callWindowContent: ComponentType<CallWindowProps> | null;
  meetingPromptContent: ComponentType | null;
}

function emptyExtensions(): Extensions {
  return {
    pages: {},
    projectSettingsSections: [],
    drawer: null,
    sidebarOverrides: [],
    sidebarSections: [],
    badges: {},
    addActions: {},
    headerActions: [],
    narrowHeaderButtons: [],
    effects: [],
    chatRealtime: null,
    shellFrame: [],
    mainWindowBanners: [],
    windowEffects: { outer: [], query: [] },
    beforeFirstRender: [],
    quickOpenSources: [],
    shareTargets: {},
    docsCanvasView: null,
    docsCanvasComposer: null,
    callWindowContent: null,
    meetingPromptContent: null,
  };
}

let current: Extensions = emptyExtensions();
let sealed = false;

/** What the areas registered; empty slots until they have. */
export function extensions(): Readonly<Extensions> {
  return current;
}

/**
 * A registry that writes into `target`. A slot that holds one thing refuses a
 * second registration, and so do duplicate ids: two areas claiming the same
 * place is a wiring fault to see at start-up, not a silent override.
 */
function createRegistry(target: Extensions, owner: string): AppRegistry {
  const guard = () => {
    if (sealed) throw new Error(`${owner}: the registry is sealed once the first window renders`);
  };
  const single = <K extends 'drawer' | 'chatRealtime' | 'docsCanvasView' | 'docsCanvasComposer' | 'callWindowContent' | 'meetingPromptContent'>(key: K, value: NonNullable<Extensions[K]>) => {
    guard();
    if (target[key] !== null) throw new Error(`${owner}: ${key} is already registered`);
    target[key] = value;
  };
  const keyed = <T>(slot: Partial<Record<string, T>>, what: string, key: string, value: T) => {
    guard();
    if (slot[key] !== undefined) throw new Error(`${owner}: ${what} "${key}" is already registered`);
    slot[key] = value;
  };
  const listed = <T>(list: Named<T>[], what: string, id: string, value: T) => {
    guard();
    if (list.some((entry) => entry.id === id)) throw new Error(`${owner}: ${what} "${id}" is already registered`);
    list.push({ id, value });
  };
  return {
    page: (key, component) => keyed(target.pages, 'page', key, component),
    projectSettingsSection: (id, component) => listed(target.projectSettingsSections, 'project settings section', id, component),
    drawer: (component) => single('drawer', component),
    sidebarOverride: (id, override) => listed(target.sidebarOverrides, 'sidebar', id, override),
    sidebarSection: (id, component) => listed(target.sidebarSections, 'sidebar section', id, component),
    badges: (hooks) => {
      for (const [key, hook] of Object.entries(hooks)) keyed(target.badges as Record<string, unknown>, 'badge', key, hook);
    },
    addAction: (action, dialog) => keyed(target.addActions, 'add action', action, dialog),
    headerAction: (id, component) => listed(target.headerActions, 'header action', id, component),
    narrowHeaderButton: (id, component) => listed(target.narrowHeaderButtons, 'narrow header button', id, component),
    effect: (id, component) => listed(target.effects, 'effect', id, component),
    chatRealtime: (hook) => single('chatRealtime', hook),
    shellFrame: (id, component) => listed(target.shellFrame, 'shell frame entry', id, component),
    mainWindowBanner: (id, component) => listed(target.mainWindowBanners, 'banner', id, component),
    windowEffect: (id, placement, component) => listed(target.windowEffects[placement], 'window effect', id, component),
    beforeFirstRender: (id, run) => listed(target.beforeFirstRender, 'start-up hook', id, run),
    quickOpenSource: (source) => {
      guard();
      if (target.quickOpenSources.some((entry) => entry.id === source.id)) {
        throw new Error(`${owner}: quick-open source "${source.id}" is already registered`);
      }
      target.quickOpenSources.push(source);
      target.quickOpenSources.sort((a, b) => a.order - b.order);
    },
    shareTarget: (kind, resolve) => keyed(target.shareTargets, 'share target', kind, resolve),
    docsCanvasView: (component) => single('docsCanvasView', component),
    docsCanvasComposer: (component) => single('docsCanvasComposer', component),
    callWindowContent: (component) => single('callWindowContent', component),
    meetingPromptContent: (component) => single('meetingPromptContent', component),
  };
}

/** Lets each area fill the application's registry, in the order given. */
export function registerAreas(areas: readonly AppArea[]): void {
  for (const area of areas) area.register(createRegistry(current, area.name));
}

/** No registrations after this: called right before the first render. */
export function sealExtensions(): void {
  sealed = true;
}

/** Tests only: an empty, unsealed registry. */
export function resetExtensionsForTests(): void {
  current = emptyExtensions();
  sealed = false;
}
