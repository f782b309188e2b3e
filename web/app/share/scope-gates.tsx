// Pages opened from share links show only once the selection is the shared
// item's workspace and project.
import { useEffect, useRef, type ReactNode } from 'react';
import { useTranslations } from 'use-intl';
import { workNavStore } from '../context/work-nav-store';
import { useCurrentProjectId, useCurrentWorkspaceId } from '../context/hooks';
import { useProjectsQuery, useWorkspacesQuery } from '../work/hooks';
import { trackShareEvent } from './metrics';

function GateMessage({ kind }: { kind: 'temporary' | 'unavailable' | 'loading' }) {
  const t = useTranslations('ShareLink');
  const common = useTranslations('common');
  return (
    <div data-slot="scope-gate" data-state={kind} className="flex h-full flex-col items-center justify-center gap-2 p-10 text-center text-sm">
      {kind === 'loading' && <p className="text-muted-foreground">{common('loading')}</p>}
      {kind === 'temporary' && <p>{t('temporary')}</p>}
      {kind === 'unavailable' && (
        <>
          <p>{t('unavailable')}</p>
          <p className="text-muted-foreground">{t('contactAccess')}</p>
        </>
      )}
    </div>
  );
}

function useOnce(key: string, when: boolean, run: () => void) {
  const done = useRef<string | null>(null);
  useEffect(() => {
    if (!when || done.current === key) return;
    done.current = key;
    run();
  }, [key, when, run]);
}

const recordProject = () => trackShareEvent('destination_opened', 'project');
const recordWorkspace = () => trackShareEvent('destination_opened', 'workspace');

/**
 * Selects a shared project's scope, then shows the content; without content
 * the project home page (given by the route outlet) is the content.
 */
export function ProjectScopeGate({ projectId, children, home }: { projectId: string; children?: ReactNode; home?: ReactNode }) {
  const { projects, loaded, error } = useProjectsQuery();
  const selectedProject = useCurrentProjectId();
  const project = projects.find((candidate) => candidate.id === projectId);
  const switched = !!project && selectedProject === projectId;
  useEffect(() => {
    if (project && selectedProject !== projectId) workNavStore.getState().requestScope(project.workspaceId, project.id);
  }, [project, selectedProject, projectId]);
  useOnce(projectId, switched && children === undefined, recordProject);
  if (!project) return <GateMessage kind={error ? 'temporary' : loaded ? 'unavailable' : 'loading'} />;
  if (!switched) return <GateMessage kind="loading" />;
  return <>{children ?? home}</>;
}

/** Selects a shared workspace (with its first project), then shows the project home page. */
export function WorkspaceScopeGate({ workspaceId, home }: { workspaceId: string; home?: ReactNode }) {
  const { workspaces, loaded, error } = useWorkspacesQuery();
  const { projects } = useProjectsQuery();
  const selectedWorkspace = useCurrentWorkspaceId();
  const selectedProject = useCurrentProjectId();
  const workspace = workspaces.find((candidate) => candidate.id === workspaceId);
  const projectFits = !selectedProject || projects.some((project) => project.id === selectedProject && project.workspaceId === workspaceId);
  const switched = !!workspace && selectedWorkspace === workspaceId && projectFits;
  useEffect(() => {
    if (workspace && selectedWorkspace !== workspaceId) workNavStore.getState().requestScope(workspaceId, '');
  }, [workspace, selectedWorkspace, workspaceId]);
  useOnce(workspaceId, switched, recordWorkspace);
  if (!workspace) return <GateMessage kind={error ? 'temporary' : loaded ? 'unavailable' : 'loading'} />;
  if (!switched) return <GateMessage kind="loading" />;
  return <>{home}</>;
}
