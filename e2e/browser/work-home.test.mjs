// My Work and the project home in a real build, in Debian's Chromium against the local cloud's
// demo data, as a new user meets them: My Work right after sign-in (greeting, the agents' feed,
// the assigned issues), an entry of the feed opening its issue, and the project home of the demo
// project and of an empty one. What the pages show is checked against what the cloud holds,
// read and counted here with the demo user's own session. Screenshots go to test-artifacts/.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { recordConsole, repoRoot, signInAsDemo, startCloudPage, waitUntil } from './harness.mjs';

const en = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));
const T = en.WorkHome;
const ARTIFACTS = `${repoRoot}/test-artifacts`;
const PUBLISHABLE_KEY = 'sb_publishable_LocalVexlorCloudDevKey_local001';
const DEMO_WORKSPACE = '00000000-0000-4000-8000-0000000000b0';
const DEMO_PROJECT = '00000000-0000-4000-8000-0000000000c0';
const WEBSITE_PROJECT = '00000000-0000-4000-8000-0000000000c1';

let setup;
let cloud;
let demoUserId;

before(async () => {
  setup = await startCloudPage(`${ARTIFACTS}/work-home-dist`);
  cloud = createClient(setup.cloud.url, PUBLISHABLE_KEY, {
    auth: { persistSession: false, autoRefreshToken: false },
    realtime: { transport: WebSocket },
  });
  const { data, error } = await cloud.auth.signInWithPassword({ email: 'demo@vexlor.local', password: 'vexlor-demo' });
  if (error) throw error;
  demoUserId = data.user.id;
});
after(async () => {
  await cloud?.auth.signOut();
  await setup?.stop();
});

async function rows(query, what) {
  const { data, error } = await query;
  if (error) throw new Error(`reading ${what}: ${error.message}`);
  return data ?? [];
}

/** The ids of the demo workspace's projects, as the demo user may read them. */
async function workspaceProjectIds() {
  const projects = await rows(cloud.from('project').select('id').eq('workspace_id', DEMO_WORKSPACE).eq('archived', false), 'projects');
  return new Set(projects.map((project) => project.id));
}

/** Every issue the demo user may read, with the project it belongs to the way the app places it. */
async function issues() {
  const list = await rows(
    cloud.from('issue').select('id, external_id, project_id, status_label, assignee_user_id, repository(project_id)'),
    'issues',
  );
  return list.map((issue) => ({
    ...issue,
    project: issue.external_id === null ? issue.project_id : (issue.repository?.project_id ?? ''),
  }));
}

const isBot = (login) => login.includes('agent') || login.endsWith('[bot]');

function hourGreeting(hour) {
  if (hour >= 5 && hour < 11) return T.greetingMorning;
  if (hour >= 11 && hour < 18) return T.greetingAfternoon;
  return T.greetingEvening;
}

describe('My Work and the project home', () => {
  test('My Work after sign-in: greeting, the workspace feed and the assigned issues', async () => {
    const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1280, height: 1000 } });
    const page = await context.newPage();
    const lines = recordConsole(page);
    try {
      await page.goto(`${setup.preview.origin}/`);
      await signInAsDemo(page);
      const myWork = page.locator('[data-slot="my-work"]');
      await myWork.waitFor();

      // The greeting by the browser's own hour, with the demo user's display name.
      const hour = await page.evaluate(() => new Date().getHours());
      await page.locator('[data-slot="greeting"]').filter({ hasText: hourGreeting(hour).replace('{name}', 'Demo User') }).waitFor();
      await myWork.getByText(T.subtitle).waitFor();

      // The feed: the newest six bot comments on issues of this workspace's projects.
      const projectIds = await workspaceProjectIds();
      const comments = await rows(
        cloud
          .from('comment')
          .select('body, author_login, source_created_at, issue(id, number, project_id, repository(name, project_id))')
          .is('author_user_id', null)
          .order('source_created_at', { ascending: false })
          .limit(100),
        'comments',
      );
      const expected = comments
        .filter((c) => c.issue && c.author_login && isBot(c.author_login))
        .filter((c) => projectIds.has(c.issue.repository?.project_id ?? c.issue.project_id));
      assert.ok(expected.length > 6, `the demo workspace holds more than six agent comments (${expected.length})`);
      const feed = page.locator('[data-slot="agent-feed"]');
      await feed.getByText(T.agentActivity).waitFor();
      const entries = feed.locator('[data-slot="agent-feed-entry"]');
      await waitUntil(async () => (await entries.count()) === 6, 'six feed entries');
      assert.deepEqual(
        await entries.locator('[data-slot="agent-feed-ref"]').allTextContents(),
        expected.slice(0, 6).map((c) => `${c.issue.repository?.name ?? ''}#${c.issue.number}`),
      );
      assert.deepEqual(
        await entries.evaluateAll((links) => links.map((link) => link.getAttribute('href'))),
        expected.slice(0, 6).map((c) => `/issues/${c.issue.id}`),
      );
      // Each tag as the rule gives it: "Review requested…" is in review, not running.
      const tags = await entries.evaluateAll((links) => links.map((link) => [link.querySelector('[data-slot="agent-feed-text"]').textContent, link.getAttribute('data-tag'), link.querySelector('[data-slot="agent-feed-tag"]').textContent]));
      const review = tags.find(([text]) => text.startsWith('Review requested'));
      assert.deepEqual(review?.slice(1), ['review', T.tagReview]);
      for (const [text, tag, label] of tags) {
        const wanted = /レビュー|review/i.test(text) ? 'review' : /開始|検知|読み込|実行中|starting|running/i.test(text) ? 'running' : 'done';
        assert.equal(tag, wanted, `the tag of ${text}`);
        assert.equal(label, { review: T.tagReview, running: T.tagRunning, done: T.tagDone }[wanted]);
      }

      // The assigned issues: by the demo user's id, in this workspace's projects.
      const mine = (await issues()).filter((issue) => issue.assignee_user_id === demoUserId && projectIds.has(issue.project));
      assert.ok(mine.length > 0, 'the demo user has assigned issues');
      const assigned = page.locator('[data-slot="assigned"] [data-slot="issue-row"]');
      await waitUntil(async () => (await assigned.count()) === mine.length, `${mine.length} assigned rows`);
      assert.deepEqual(
        (await assigned.evaluateAll((list) => list.map((row) => row.getAttribute('data-issue')))).sort(),
        mine.map((issue) => issue.id).sort(),
      );
      assert.equal(await page.locator('[data-slot="assigned"] [data-slot="repo-chip"]').count(), 0, 'no repository chip');
      await page.screenshot({ path: `${ARTIFACTS}/work-home-my-work.png`, fullPage: true });

      // An entry opens its issue.
      await entries.first().click();
      await page.locator(`[data-slot="issue-page"][data-issue="${expected[0].issue.id}"]`).waitFor();
      assert.equal(await page.locator('[data-slot="my-work"]').count(), 0);
      assert.deepEqual(lines.filter((line) => line.type === 'pageerror'), []);
    } finally {
      await context.close();
    }
  });

  test('the project home counts the project’s issues as the cloud holds them', async () => {
    const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1280, height: 1100 } });
    const page = await context.newPage();
    const lines = recordConsole(page);
    try {
      await page.goto(`${setup.preview.origin}/`);
      await signInAsDemo(page);
      await page.locator('[data-slot="sidebar"] li[data-project-id="' + DEMO_PROJECT + '"] button').filter({ hasText: 'Demo project' }).click();
      const home = page.locator('[data-slot="project-home"]');
      await home.waitFor();
      await home.locator('[data-slot="project-key"]').filter({ hasText: 'DEMO · Sprints' }).waitFor();
      assert.equal(await home.locator('[data-slot="project-tile"]').textContent(), 'D');

      // Count in the cloud: the project's issues by the category of their status.
      const statuses = await rows(cloud.from('status_option').select('key, category').eq('project_id', DEMO_PROJECT), 'statuses');
      const category = new Map(statuses.map((status) => [status.key, status.category]));
      const projectIssues = (await issues()).filter((issue) => issue.project === DEMO_PROJECT);
      const of = (issue) => category.get(issue.status_label ?? 'backlog');
      const isDone = (issue) => of(issue) === 'done' || of(issue) === 'canceled';
      const members = await rows(cloud.from('project_membership').select('user_id').eq('project_id', DEMO_PROJECT), 'members');
      const wanted = {
        open: projectIssues.filter((issue) => !isDone(issue)).length,
        inProgress: projectIssues.filter((issue) => of(issue) === 'in_progress').length,
        done: projectIssues.filter(isDone).length,
        members: members.length,
      };
      assert.ok(wanted.open > 0 && wanted.inProgress > 0 && wanted.done > 0, JSON.stringify(wanted));
      const counter = (name) => home.locator(`[data-counter="${name}"] [data-slot="home-counter-value"]`);
      await waitUntil(async () => (await counter('done').textContent()) === String(wanted.done), 'the done counter');
      await waitUntil(async () => (await counter('members').textContent()) === String(wanted.members), 'the members counter');
      assert.deepEqual(
        {
          open: Number(await counter('open').textContent()),
          inProgress: Number(await counter('inProgress').textContent()),
          done: Number(await counter('done').textContent()),
          members: Number(await counter('members').textContent()),
        },
        wanted,
      );

      // The active sprint, the areas and the five issues updated last.
      const sprint = home.locator('[data-slot="active-sprint-link"]');
      await sprint.filter({ hasText: 'Sprint 1' }).waitFor();
      assert.match(await sprint.textContent(), /— Ship the first usable board\d+ days left$/);
      assert.deepEqual(
        await home.locator('[data-slot="browse-link"]').evaluateAll((links) => links.map((link) => link.getAttribute('href'))),
        ['/board', '/sprints', '/roadmap', '/releases', '/security', '/docs', '/members', '/settings'],
      );
      assert.match(await home.locator('[data-browse="members"]').textContent(), new RegExp(`${en.Shell.navMembers}${wanted.members}$`));
      const recent = home.locator('[data-slot="recent-issues"] [data-slot="issue-row"]');
      await waitUntil(async () => (await recent.count()) === 5, 'five recent issues');
      const latest = await rows(
        cloud.from('issue').select('id, external_id, project_id, repository(project_id)').order('source_updated_at', { ascending: false }),
        'recent issues',
      );
      const newest = latest.filter((issue) => (issue.external_id === null ? issue.project_id : issue.repository?.project_id) === DEMO_PROJECT).slice(0, 5);
      assert.deepEqual(await recent.evaluateAll((list) => list.map((row) => row.getAttribute('data-issue'))), newest.map((issue) => issue.id));
      assert.ok(await home.getByRole('button', { name: en.Messages.copyProjectLink }).isVisible());
      assert.ok(await home.getByRole('button', { name: en.Messages.copyWorkspaceLink }).isVisible());
      await page.screenshot({ path: `${ARTIFACTS}/work-home-project.png`, fullPage: true });

      // The hero launcher opens the agent drawer.
      await home.locator('[data-slot="agent-launcher-hero"]').click();
      await page.locator('[data-slot="agent-drawer"][data-state="open"]').waitFor();
      await page.keyboard.press('Escape');
      await page.locator('[data-slot="agent-drawer"][data-state="closed"]').waitFor({ state: 'attached' });

      // An empty kanban project: no sprint card, "Board", nothing recent.
      await page.locator('[data-slot="sidebar"] li[data-project-id="' + WEBSITE_PROJECT + '"] button').filter({ hasText: 'Website' }).click();
      await home.locator('[data-slot="project-key"]').filter({ hasText: 'WEB · Board' }).waitFor();
      const websiteIssues = (await issues()).filter((issue) => issue.project === WEBSITE_PROJECT);
      if (websiteIssues.length === 0) await home.getByText(T.noIssues).waitFor();
      assert.equal(await home.locator('[data-slot="active-sprint"]').count(), 0);
      await page.screenshot({ path: `${ARTIFACTS}/work-home-empty-project.png`, fullPage: true });
      assert.deepEqual(lines.filter((line) => line.type === 'pageerror'), []);
    } finally {
      await context.close();
    }
  });
});
